#pragma once
// Reading a raw session folder as the recorder writes it: the trial index
// "trials.csv" and one trajectory file per trial.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/trajectory.hpp"
#include "common/value.hpp"
#include "rawsession/format.hpp"

namespace glyphora::rawsession {

using trajectory::TrajectoryPoint;


// The index columns, sorted alphabetically: the order in which missing
// columns are named in messages.
extern const std::vector<std::string> trials_csv_columns;

// Why a target identifier cannot become part of the trajectory file names made
// from it (a raw trial's, a coded sub-trial's, an interrupted trial's), on any
// platform: a character some system refuses, or so long that a name would
// pass 255 bytes. Absent for a usable identifier.
std::optional<std::string> target_id_problem(std::string_view target_id);

// Optional fields of a RawTrial, given by name at construction.
struct RawTrialFields {
  std::optional<std::string> time_in_session;
  std::optional<std::string> rc;
  std::optional<std::string> source;
  // The whole number 0 when the index cell was empty, else the number read.
  Value sound_file_length;
  std::optional<std::string> traj_file_name;
  std::optional<std::string> time_in_day;
  std::optional<std::string> date;
};

// One recorded trial as the coding application sees it; its samples are held
// by value (the coding of a trial copies them into its own value).
class RawTrial {
 public:
  RawTrial(long long trial_id, std::string target_id, std::string stimulus, std::vector<TrajectoryPoint> samples,
           RawTrialFields fields = {});

  long long trial_id;
  std::string target_id;
  std::string stimulus;
  std::vector<TrajectoryPoint> samples;  // in time order
  // The pen's orientation and buttons, one value a sample, where the file
  // records them (none otherwise).
  trajectory::PenColumns pen;
  std::optional<std::string> time_in_session;
  std::optional<std::string> rc;
  std::optional<std::string> source;
  std::string response;  // always starts empty
  Value sound_file_length;
  std::optional<std::string> traj_file_name;
  std::optional<std::string> time_in_day;
  std::optional<std::string> date;

  // The stimulus without blank characters (other white space stays).
  std::string stim_chars() const;
  // Samples with pressure above 0, in order.
  std::vector<TrajectoryPoint> on_paper_points() const;
  std::size_t n_traj_points() const { return samples.size(); }
};

using RawTrialPtr = std::shared_ptr<RawTrial>;

// The trials of one raw session.
class RawDataset {
 public:
  explicit RawDataset(std::vector<RawTrialPtr> trials = {}, std::optional<std::string> subj_id = std::nullopt,
                      std::optional<std::string> source_path = std::nullopt,
                      std::vector<long long> empty_trial_ids = {});

  // A snapshot of the trial list: later appends do not show in it. The trials
  // themselves are shared, so a mark set through the snapshot is seen by all.
  std::vector<RawTrialPtr> trials() const { return trials_; }
  void append(RawTrialPtr trial) { trials_.push_back(std::move(trial)); }
  std::size_t n_traj_points() const;

  std::optional<std::string> subj_id;
  std::optional<std::string> source_path;
  std::vector<long long> empty_trial_ids;

 private:
  std::vector<RawTrialPtr> trials_;
};

// Absent when the folder holds a trial index with all nine columns; otherwise
// the text that says why not. Rows are not looked at.
std::optional<std::string> why_not_a_raw_folder(const std::string& dir_name);

// How the index is read. The coding side reads it leniently (bytes that are
// not UTF-8 are dropped) and converts cells; the recorder, which writes the
// rows back, reads it strictly and keeps every cell as written.
struct IndexReading {
  bool strict = false;
  bool cells_as_written = false;
};

// The index rows, values converted: trial_id a whole number,
// sound_file_length a number (the whole number 0 when empty), rc empty when
// the cell is empty, other columns text; with `cells_as_written` only
// trial_id is converted. No index file gives no rows.
namespace detail {
std::vector<Record> load_trials_index(const std::string& dir_name, IndexReading how = {});
// The same rows one at a time, in file order, so that a large index is never
// held whole as records.
// `progress`, when given, hears the fraction of the index read after each row.
void for_each_index_row(const std::string& dir_name, IndexReading how, const std::function<void(Record&&)>& each,
                         const std::function<void(double)>& progress = nullptr);
}  // namespace detail

// The whole session; fails on the first bad file in index order, returning
// nothing partial. Trajectory files are read and parsed on worker threads.
// `progress`, when given, hears the fraction of the session loaded.
RawDataset load_session(const std::string& dir_name, const std::function<void(double)>& progress = nullptr);

// The same trials one at a time, in index order, those without samples
// included, so that a caller keeping only what it needs holds a few trials
// at a time. Fails as load_session does, after giving the trials before.
void for_each_trial(const std::string& dir_name, const std::function<void(RawTrialPtr)>& each,
                    const std::function<void(double)>& progress = nullptr);
// The same, with `work` done to each trial on the worker thread that read
// it (so it must touch nothing shared); what it gives comes with the trial.
// A failure there is the trial's own, reported in index order.
using TrialWork = std::function<std::shared_ptr<void>(RawTrial&)>;
void for_each_trial(const std::string& dir_name, const TrialWork& work,
                    const std::function<void(RawTrialPtr, std::shared_ptr<void>)>& each,
                    const std::function<void(double)>& progress = nullptr);

}  // namespace glyphora::rawsession
