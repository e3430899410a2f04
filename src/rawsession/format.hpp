#pragma once
// The raw session folder's format, in one place for every writer (the
// recorder, import, the corpus generator) and reader: the trial index's
// name and columns, a typed index row, and the trajectory files' names and
// columns.

#include <string>
#include <string_view>
#include <vector>

namespace glyphora::rawsession {

inline constexpr std::string_view trials_csv_filename = "trials.csv";
// The targets the session started with, and those not yet recorded OK.
inline constexpr std::string_view original_targets_file_name = "Original_targets_file_copy.csv";
inline constexpr std::string_view remaining_targets_file_name = "remaining_targets.csv";

// Whether a plain file name is one a raw session writes: the index, the
// targets copies, the session description or a trajectory file
// ("trajectory_...").
bool is_raw_session_file_name(std::string_view name);

// The index columns in the order the writers write them.
const std::vector<std::string>& index_columns();

// One row of the trial index, every cell as it is written.
struct IndexRow {
  std::string trial_id;
  std::string target_id;
  std::string target;
  std::string rc;
  std::string time_in_session;
  std::string date;
  std::string time_in_day;
  std::string traj_file_name;
  std::string sound_file_length;

  // The cells in the order of index_columns().
  std::vector<std::string> cells() const;
};

// "trajectory_trial_{trial}_target_{target}.csv"
std::string trajectory_file_name(std::string_view trial_id, std::string_view target_id);
std::string trajectory_file_name(long long trial_id, std::string_view target_id);

// A trajectory file's columns, in order.
const std::vector<std::string>& trajectory_columns();
// The columns a trajectory file may carry after those four, in this order,
// when the session records them: the pen's azimuth and altitude in degrees
// and its button state (a bit for each button held).
const std::vector<std::string>& pen_columns();

}  // namespace glyphora::rawsession
