// Kinematic measures of raw sessions, one CSV row per trial.

#include <cmath>

#include "commands.hpp"
#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "encoder/dataio.hpp"
#include "kinematics/bdalab.hpp"

namespace glyphora::cli {

namespace {

// Missing values are empty cells; the set's infinities stay as they are.
std::string cell(double v) {
  if (std::isnan(v)) return {};
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return numformat::repr(v);
}

}  // namespace

int kinematics(const KinematicsOptions& opt, std::ostream& out, std::ostream& err) {
  if (opt.set != "bdalab") {
    err << format("--set {} is not available; the sets are: bdalab", text::shown(opt.set)) << '\n';
    return 2;
  }
  if (opt.level != "trial") {
    err << format("--level {} is not available for the bdalab set, which measures whole trials", text::shown(opt.level))
        << '\n';
    return 2;
  }
  for (const auto& dir : opt.dirs) {
    if (encoder::dataio::is_encoder_results_directory(dir)) {
      err << format("{} is a coded folder; the bdalab set is measured on raw session folders", dir) << '\n';
      return 1;
    }
    if (const auto why = recorder::is_invalid_data_directory(dir)) {
      err << *why << '\n';
      return 1;
    }
  }
  kinematics::BdalabOptions options;
  options.pressure_threshold = opt.threshold;
  const bool blocks = opt.dirs.size() > 1;
  std::vector<std::string> header;
  if (blocks) header.push_back("block");
  for (const char* c : {"trial_id", "target_id", "target", "rc"}) header.emplace_back(c);
  const auto& columns = kinematics::bdalab_columns();
  header.insert(header.end(), columns.begin(), columns.end());
  std::string table;
  csv::append_row(table, header, "\n");
  std::vector<std::string> row;
  for (std::size_t b = 0; b < opt.dirs.size(); ++b) {
    const recorder::RawDataset ds = load_raw_session(opt.dirs[b], opt.progress, err);
    for (const auto& t : ds.trials()) {
      std::vector<commonio::TrajectoryPoint> rows;
      rows.reserve(t->traj_points.size());
      for (const auto& p : t->traj_points) rows.push_back(*p);
      row.clear();
      if (blocks) row.push_back(std::to_string(b + 1));
      row.push_back(std::to_string(t->trial_id));
      row.push_back(t->target_id);
      row.push_back(t->stimulus);
      row.push_back(t->rc.value_or(""));
      for (const double v : kinematics::bdalab_features(rows, options)) row.push_back(cell(v));
      csv::append_row(table, row, "\n");
    }
  }
  if (opt.output) {
    files::replace_file(*opt.output, table);
    out << format("Wrote {}", *opt.output) << '\n';
  } else {
    out << table;
  }
  return 0;
}

}  // namespace glyphora::cli
