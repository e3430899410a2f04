#pragma once
// The recorder's session records and the writers of the raw session folder:
// targets and their closed trials, the trajectory of the trial being
// recorded, the trial index and the remaining-targets file.
//
// Every sample is one line appended with one write and flushed to disk
// before add_row returns; the index, the remaining targets and a rotated
// trajectory are rewritten through a temporary file renamed over the old
// one, so a crash never leaves a truncated file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "rawsession/writer.hpp"

namespace glyphora::recording {

struct Trial {
  Trial(long long trial_id, std::string target_id, std::string target, std::string rc_code, double time_in_session,
        std::string traj_file_name, std::string date = {}, std::string abs_time = {},
        std::optional<double> sound_file_length = std::nullopt)
      : id(trial_id),
        target_id(std::move(target_id)),
        target(std::move(target)),
        rc_code(std::move(rc_code)),
        time_in_session(time_in_session),
        date(std::move(date)),
        abs_time(std::move(abs_time)),
        traj_file_name(std::move(traj_file_name)),
        sound_file_length(sound_file_length) {}

  long long id;
  std::string target_id;
  std::string target;
  std::string rc_code;
  double time_in_session;
  std::string date;
  std::string abs_time;
  std::string traj_file_name;
  std::optional<double> sound_file_length;
  // A trial restored from an earlier session's index keeps the cells it was
  // read with, so that every save writes its row back unchanged.
  std::optional<std::string> time_in_session_cell;
  std::optional<std::string> sound_file_length_cell;
};

struct Target {
  Target(std::string id, std::string value, std::string sound_file_name = {})
      : id(std::move(id)), value(std::move(value)), sound_file_name(std::move(sound_file_name)) {}

  std::string id;
  std::string value;
  std::vector<Trial> trials;
  std::string rc_code;
  std::string sound_file_name;
  std::optional<double> sound_file_length;

  bool has_sound() const { return !sound_file_name.empty(); }
};

// Fails (InvalidValue) naming the file, the target and its row when a
// target_id cannot be part of a file name (it becomes part of its trajectory
// files' names and must not lead outside the folder) or is used twice (a
// second target would silently take the first one's place).
void check_targets(const std::vector<Target>& targets, const std::string& targets_file);

// A file of the results folder could not be read or written. what() is the
// technical message (it names the file); title() and text() are what the
// experimenter is told, in the recorder's words.
class FileAccessError : public Error {
 public:
  FileAccessError(std::string title, std::string text, const std::string& message)
      : Error(message), title_(std::move(title)), text_(std::move(text)) {}
  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }

 private:
  std::string title_;
  std::string text_;
};

// The clock, in microseconds since the epoch; replaceable for tests.
using Clock = std::function<std::int64_t()>;
// The system's clock, the default of every Clock.
std::int64_t system_microseconds();

// The title of every file-access box the experimenter sees.
inline constexpr const char* access_error_title = "Warning! file access error";

// An instant taken to a multiple of 0.1 ms, in units of 0.1 ms.
std::int64_t to_tenth_ms(std::int64_t microseconds);

struct TrajRow {
  long long x;
  long long y;
  long long pressure;
  double time;
  std::vector<double> pen = {};  // the pen columns' values, in the file's order
};

// One sample as it reaches the file: position in the file's units, pressure
// 0 to 100, the pen columns the session records, and the driver's time
// stamp when the device gives one.
struct PenSample {
  long long x = 0, y = 0, pressure = 0;
  std::vector<double> pen = {};
  std::optional<std::uint32_t> device_ms;
};

class Trajectory {
 public:
  // `pen`: the pen columns the file carries after the four (names among
  // rawsession::pen_columns()).
  Trajectory(std::string filename, std::string filepath, Clock clock = nullptr, std::vector<std::string> pen = {});

  std::string filename;
  std::string filepath;
  std::int64_t start_time;  // units of 0.1 ms

  std::string full_path() const;
  // Writes the header when the file is empty. Write failures here and in
  // add_row throw FileAccessError.
  void open_traj_file(std::string_view marker);
  // Appends one sample row.
  void open_traj_file(const TrajRow& row);
  // Appends a sample timed on arrival (the clock now).
  void add_row(long long x_cord, long long y_cord, long long pressure);
  // Appends a sample. With the driver's time stamp, the trial's first
  // stamped sample is timed on its arrival and every later one keeps the
  // interval the device gave from it (to the file's 0.1 ms); without one it
  // is timed on arrival.
  void add_row(const PenSample& sample);
  void reset_start_time();
  const std::vector<std::string>& pen_columns() const { return pen_; }
  // Rewrites the file turned by 0, 90 or 270 degrees, shifted to non-negative
  // coordinates; throws FileAccessError when it cannot be read or written
  // (the file is then as it was).
  void rotate_trajectory_file(int angle);

 private:
  Clock clock_;
  std::vector<std::string> pen_;
  bool header_unsure_ = false;  // a write failed: the file may have to start again
  // The first stamped sample of the trial: its driver time and its time in
  // the trial (units of 0.1 ms).
  struct Anchor {
    std::uint32_t device_ms;
    std::int64_t tenths;
  };
  std::optional<Anchor> anchor_;
};

// Rewrites trials.csv with every trial of every target, and the `extra`
// trials (restored rows that match no target), sorted by number. A trial
// whose trajectory file is missing gets one with the header only first.
void save_trials(const rawsession::RawFolder& results, const std::vector<Target>& targets,
                 const std::vector<Trial>& extra = {});
// Rewrites remaining_targets.csv with every target not coded "OK".
void save_remaining_targets_file(const rawsession::RawFolder& results, const std::vector<Target>& targets);

// The session's error types, kept in the results folder so that a continued
// session offers them again: a hidden file of ours, one type a line, that no
// reader of the folder looks at.
inline constexpr std::string_view error_types_file_name = ".glyphora-error-types";
void save_error_types(const std::string& results_path, const std::vector<std::string>& types);
// The saved types in order; none when the file is missing or unreadable.
std::vector<std::string> load_error_types(const std::string& results_path);

}  // namespace glyphora::recording
