#pragma once
// A recording session without any window: the targets and their trials, the
// current target, the rules for moving between targets, the life of a trial
// (start, samples, reset, close with the view's rotation), saving the index
// and the remaining targets, restoring a continued session and the
// statistics. The recording window turns clicks, pen packets and dialogs into
// calls on one Session and shows what comes back.
//
// Problems the session can live with (a save or a rotation that failed) go
// to the problem handler, in the order they happen, and the session goes on;
// everything else throws.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_lock.hpp"
#include "rawsession/writer.hpp"
#include "recording/results_folder.hpp"

namespace glyphora::recording {

struct SessionStats {
  long long total_targets = 0;
  long long completed_ok = 0;
  long long completed_error = 0;
  long long remaining = 0;
};

// What a move between targets leads to.
struct Move {
  enum class Shows {
    nothing,         // no target found (goto to an unknown entry)
    target,          // the current target changed (or was shown again)
    end_of_targets,  // past the last target, with "any coded trial completes"
    all_ok,          // every target is coded "OK"
  };
  Shows shows = Shows::nothing;
  // The trial in progress was closed and the files saved: the statistics
  // changed.
  bool saved = false;
};

// How the tablet's packets become the file's samples: the device's extents,
// pressure axis and clock, the file's units and the columns it records.
struct TabletFormat {
  // The tablet in its own lines (the context's output extents).
  long long lines_x = 2000, lines_y = 2000;
  // Positions in the file: the device's lines (the default), or the width
  // mapped onto 2000 units and the height onto as many as keep the
  // tablet's proportions.
  bool units_2000 = false;
  // The device's normal-pressure axis; the files hold 0 to 100.
  long long pressure_min = 0, pressure_max = 32767;
  // The packets carry the driver's time stamps; else samples are timed on
  // arrival.
  bool device_time = true;
  // Columns after the four: the pen's azimuth and altitude (degrees), its
  // buttons.
  bool orientation = false, buttons = false;
  // The orientation axes' raw units per degree.
  double azimuth_per_degree = 10, altitude_per_degree = 10;

  long long units_x() const;
  long long units_y() const;
  std::vector<std::string> pen_columns() const;
};

// One packet as the tablet gives it: position in the device's lines, raw
// pressure, the driver's time stamp, the raw orientation and the buttons.
struct PenInput {
  long long x = 0, y = 0, pressure = 0;
  std::optional<std::uint32_t> time_ms;
  double azimuth = 0, altitude = 0;
  long long buttons = 0;
};

class Session {
 public:
  using ProblemHandler = std::function<void(const FileAccessError&)>;

  // `clock` gives microseconds since the epoch (the system clock when empty);
  // it times the session, the trials and every sample.
  explicit Session(Clock clock = nullptr);

  void set_problem_handler(ProblemHandler handler) { on_problem_ = std::move(handler); }

  // --- set-up -------------------------------------------------------------------
  // Takes the targets read from `targets_file`. Refused (InvalidValue naming
  // the file, target, row and value) when a target_id cannot be part of a
  // file name; the session is then unchanged.
  void set_targets(std::vector<Target> targets, const std::string& targets_file, bool has_sound_column);
  // The folder the session writes; the session holds its lock from here to
  // the end (files::FolderBusy when another process writes it).
  void set_results_folder(std::string folder);
  void set_sounds_folder(std::string folder) { sounds_folder_ = std::move(folder); }
  // Sounds are played only with a sound folder chosen; without one the pen
  // starts every trial.
  void disable_sounds() { allow_sound_play_ = false; }
  // With `true` (the default) a target coded with an error is shown again
  // once the last target is passed; with `false` any coded trial completes it.
  void set_errors_remain(bool remain) { cyclic_remaining_targets_ = remain; }
  // Restores the trials of a continued session from the results folder's
  // index; throws Error when there is no index or it cannot be read.
  void restore_from_index();
  // Starts the session clock; the pen may now start trials.
  void begin();
  // Closes a trial in progress with `code`, saves, and forgets everything of
  // the session but the sound folder.
  void end(const std::string& code, int rotation_angle);

  // --- what the window shows ---------------------------------------------------------
  bool started() const { return started_; }
  bool trial_started() const { return trial_started_; }
  const std::vector<Target>& targets() const { return targets_; }
  // The current target, or nothing before the first one is shown.
  const Target* current_target() const;
  int current_index() const { return current_; }
  // The number the next trial gets.
  long long next_trial_id() const { return next_trial_id_; }
  std::optional<std::string> results_folder() const {
    return results_ ? std::optional<std::string>(results_->dir()) : std::nullopt;
  }
  const std::optional<std::string>& sounds_folder() const { return sounds_folder_; }
  const std::optional<std::string>& targets_file() const { return targets_file_; }
  bool allow_sound_play() const { return allow_sound_play_; }
  bool errors_remain() const { return cyclic_remaining_targets_; }
  // Set once the last target is passed with errors remaining: moves go round
  // the targets not yet "OK".
  bool skip_ok_targets() const { return skip_ok_targets_; }
  std::optional<double> start_time() const { return session_start_time_; }
  std::optional<double> trial_start_time() const { return trial_start_time_; }
  SessionStats stats() const;

  // --- the trial ---------------------------------------------------------------------
  // Whether a pen sample starts a trial now (given that the trial is not
  // coded yet): in a session, none running, a target shown, and no sound to
  // start it with the play command.
  bool pen_starts_trial() const;
  // Starts a trial on the current target and opens its trajectory file
  // (a write failure throws FileAccessError with the trial started).
  void start_trial();
  // Appends a sample to the running trial's file; nothing without one.
  void record_sample(const PenSample& sample);
  void record_sample(long long x, long long y, long long pressure) {
    PenSample s;
    s.x = x, s.y = y, s.pressure = pressure;
    record_sample(s);
  }

  // How packets become samples; set before the session's first trial.
  void set_tablet_format(TabletFormat format) { format_ = std::move(format); }
  const TabletFormat& tablet_format() const { return format_; }

  // The tablet's packets, one at a time, in the file's units: the pressure
  // scaled from the device's axis onto 0 to 100, positions in its lines or
  // 2000 across. A packet that changes nothing the file holds (position,
  // pressure and the recorded pen columns all as before) is dropped.
  struct PenPacket {
    enum class Kind { repeated, sample };
    Kind kind = Kind::sample;
    PenSample sample;
    bool puts_down = false;  // the pen touches the tablet with this sample
    bool lifts = false;      // the pen leaves the tablet with this sample
  };
  PenPacket read_packet(const PenInput& input);
  // Records a packet's sample in the running trial (a lift is written twice:
  // the last sample on paper at pressure 0, then the sample itself).
  void record_packet(const PenPacket& packet);

  // Keeps the targets in the results folder as the session began with them:
  // "Original_targets_file_copy.csv" and "remaining_targets.csv", from the
  // targets as CSV text, neither written over the targets file itself. A
  // folder that has its remaining targets already is a continued session
  // and keeps them: nothing is written.
  void copy_targets(const std::function<std::string()>& targets_csv);
  // Deletes the running trial's file and starts it again under the same
  // number. False when there is no trial file; Error when the file cannot be
  // deleted (the trial then goes on as it was).
  bool reset_trial();
  // Records the length of the current target's sound, in seconds.
  void set_sound_length(double seconds);
  // Closes the trial in progress with its code ("OK", an error type or
  // "noValue"), turning its file by the view's rotation (degrees) unless the
  // view shows it as recorded (180).
  void close_trial(const std::string& code, int rotation_angle);
  // Writes the index and the remaining targets (failures go to the handler).
  void save();

  // --- moves -------------------------------------------------------------------------
  // next, prev and goto: each closes the trial in progress with `code` first.
  Move next(const std::string& code, int rotation_angle);
  Move previous(const std::string& code, int rotation_angle);
  // The target of a goto entry: the one with identifier `id`, else the one at
  // `position` (entries are listed in target order).
  Move go_to(const std::string& id, int position, const std::string& code, int rotation_angle);
  // The first target of a session just begun: the first not yet completed
  // ("OK", or any code when errors do not remain), so that a continued
  // session never records on a finished target.
  Move first_target();
  // The circular order: the next (or previous) target not yet "OK" after the
  // current one, the current one last.
  Move next_not_ok(bool backwards = false);

 private:
  Move next_in_order(std::optional<int> index = std::nullopt);
  Move previous_in_order();
  bool save_if_recording();
  void save_index();
  void save_remaining_targets();
  // Runs a write into the results folder; a failure is reported with `told`.
  void save_reporting(const std::function<void(const rawsession::RawFolder&)>& write, const char* told);
  void open_trial_file();
  void set_aside_leftover(const std::string& name) const;
  void show(int index);
  void report(const FileAccessError& e) const;
  double now() const;

  Clock clock_;
  ProblemHandler on_problem_;
  std::vector<Target> targets_;
  // Index rows of a continued session that match no target: written back
  // with every save, so they are never lost.
  std::vector<Trial> unmatched_trials_;
  int current_ = -1;
  long long next_trial_id_ = 1;
  std::optional<Trajectory> trajectory_;
  bool started_ = false;
  bool trial_started_ = false;
  bool recording_ = false;
  std::optional<double> session_start_time_;
  std::optional<double> trial_start_time_;
  std::optional<rawsession::RawFolder> results_;
  TabletFormat format_;
  std::optional<PenSample> last_sample_;  // the last packet read
  long long pen_pressure_ = 0;
  std::optional<std::string> sounds_folder_;
  std::optional<std::string> targets_file_;
  bool allow_sound_play_ = false;
  bool cyclic_remaining_targets_ = true;
  bool skip_ok_targets_ = false;
};

}  // namespace glyphora::recording
