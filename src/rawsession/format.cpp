/*
 * Holds the fixed names and column orders by which a raw session folder is written and recognised.
 * The column lists kept here are built on first use and handed out by reference, so callers share
 * one copy and must copy it before adding to it. Rows are matched to headers by position, so
 * index_columns() and IndexRow::cells() have to change together.
 */
#include "rawsession/format.hpp"

#include "common/trajectory.hpp"
#include "rawsession/description.hpp"

namespace glyphora::rawsession {

bool is_raw_session_file_name(std::string_view name) {
  return name == trials_csv_filename || name == original_targets_file_name || name == remaining_targets_file_name ||
         name == description_file_name || name.starts_with("trajectory_");
}

const std::vector<std::string>& index_columns() {
  static const std::vector<std::string> columns = {"trial_id",    "target_id",       "target",
                                                   "rc",          "time_in_session", "date",
                                                   "time_in_day", "traj_file_name",  "sound_file_length"};
  return columns;
}

std::vector<std::string> IndexRow::cells() const {
  return {trial_id, target_id, target, rc, time_in_session, date, time_in_day, traj_file_name, sound_file_length};
}

std::string trajectory_file_name(std::string_view trial_id, std::string_view target_id) {
  std::string name = "trajectory_trial_";
  // The parts are joined unchecked: trial 12 with target a7 gives
  // trajectory_trial_12_target_a7.csv.
  name.append(trial_id).append("_target_").append(target_id).append(".csv");
  return name;
}

std::string trajectory_file_name(long long trial_id, std::string_view target_id) {
  return trajectory_file_name(std::to_string(trial_id), target_id);
}

const std::vector<std::string>& trajectory_columns() {
  static const std::vector<std::string> columns = {"x", "y", "pressure", "time"};
  return columns;
}

const std::vector<std::string>& pen_columns() { return trajectory::pen_column_names(); }

}  // namespace glyphora::rawsession
