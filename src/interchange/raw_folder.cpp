#include "interchange/raw_folder.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "recorder/results.hpp"

namespace fs = std::filesystem;

namespace glyphora::interchange {

std::string sample_value_text(double v) {
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return numformat::repr(v);
}

namespace {

bool is_empty_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec) && !ec;
}

fs::path hidden_sibling(const fs::path& target) {
  std::random_device rd;
  std::ostringstream name;
  name << "." << target.filename().string() << ".import-" << std::hex << rd() << rd();
  return target.parent_path() / name.str();
}

void write_files(const fs::path& dir, const std::vector<ImportedTrial>& trials) {
  const std::string& nl = utils::newline();
  std::string index;
  csv::append_row(index,
                  {"trial_id", "target_id", "target", "rc", "time_in_session", "date", "time_in_day", "traj_file_name",
                   "sound_file_length"},
                  nl);
  std::vector<std::pair<std::string, std::string>> targets;  // (id, text) in order of first use
  std::set<std::string> ok_targets;
  std::vector<std::string> row(4);
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const ImportedTrial& t = trials[i];
    const std::string trial_id = std::to_string(i + 1);
    const std::string target_id = t.target_id.value_or(trial_id);
    if (const auto why = recorder::target_id_problem(target_id))
      throw InvalidValue(format("{}: the target_id \"{}\" cannot be part of a file name ({})", t.source,
                                text::shown(target_id), *why));
    if (!t.target) throw PreconditionFailed(format("{}: no target", t.source));
    const std::string traj_name = "trajectory_trial_" + trial_id + "_target_" + target_id + ".csv";
    std::string traj;
    csv::append_row(traj, {"x", "y", "pressure", "time"}, nl);
    for (const Sample& s : t.samples) {
      row[0] = sample_value_text(s.x);
      row[1] = sample_value_text(s.y);
      row[2] = sample_value_text(s.pressure);
      row[3] = numformat::repr(s.time);
      csv::append_row(traj, row, nl);
    }
    files::replace_file((dir / traj_name).string(), traj);
    const std::string rc = t.rc.value_or("OK");
    csv::append_row(index,
                    {trial_id, target_id, *t.target, rc, t.time_in_session.value_or(""), t.date.value_or(""),
                     t.time_in_day.value_or(""), traj_name, ""},
                    nl);
    if (std::find_if(targets.begin(), targets.end(), [&](const auto& p) { return p.first == target_id; }) ==
        targets.end())
      targets.emplace_back(target_id, *t.target);
    if (rc == "OK") ok_targets.insert(target_id);
  }
  std::string copy, remaining;
  csv::append_row(copy, {"target_id", "target", "sound_file_name"}, nl);
  csv::append_row(remaining, {"target_id", "target", "sound_file_name"}, nl);
  for (const auto& [id, text] : targets) {
    csv::append_row(copy, {id, text, ""}, nl);
    if (!ok_targets.count(id)) csv::append_row(remaining, {id, text, ""}, nl);
  }
  files::replace_file((dir / "Original_targets_file_copy.csv").string(), copy);
  files::replace_file((dir / "remaining_targets.csv").string(), remaining);
  files::replace_file((dir / recorder::trials_csv_filename).string(), index);
}

}  // namespace

void write_raw_folder(const std::string& raw_dir, const std::vector<ImportedTrial>& trials) {
  fs::path target(raw_dir);
  if (target.filename().empty()) target = target.parent_path();  // a trailing separator
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(target, ec));
  if (existed && !is_empty_folder(target))
    throw Error(format("{} already exists and is not an empty folder; choose a new folder", raw_dir));
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  if (!fs::is_directory(parent, ec)) throw Error(format("Cannot create folder {}: its parent folder is missing", raw_dir));
  const fs::path work = hidden_sibling(target);
  fs::create_directory(work, ec);
  if (ec) throw Error(format("Cannot create folder {}: {}", work.string(), ec.message()));
  try {
    write_files(work, trials);
    if (existed) fs::remove(target, ec);  // an empty folder, checked above
    fs::rename(work, target, ec);
    if (ec) throw Error(format("Cannot create folder {}: {}", raw_dir, ec.message()));
  } catch (...) {
    fs::remove_all(work, ec);
    throw;
  }
}

}  // namespace glyphora::interchange
