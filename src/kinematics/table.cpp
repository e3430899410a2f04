/*
 * Turns coded or raw trials into rows of measures, handed one at a time to a caller's function.
 * The constructor settles the columns from the options and the whole list of folders; measure then
 * builds a trial's identifying cells, computes its values by the chosen set and sends each row
 * through add_row, which blanks, rounds and counts. The counters and the speeds and heights pile
 * up from call to call, so warnings and missing_summary speak of the rows measured so far and
 * belong after the last one.
 */
#include "kinematics/table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "kinematics/bdalab.hpp"

namespace glyphora::kinematics {

namespace {

// The unit is read from the column's name alone: _mm at its end, or _mm_per_s anywhere, so a name
// that goes on, as in _mm_per_s2, counts too.
bool is_mm_column(const std::string& c) { return c.ends_with("_mm") || c.find("_mm_per_s") != std::string::npos; }

}  // namespace

std::optional<std::string> MeasuresTable::refusal(const TableOptions& options) {
  if (options.set != MeasureSet::bdalab) return std::nullopt;
  if (options.level != Level::trial) return "The bdalab set measures whole trials: use --level trial";
  if (options.lines_per_mm)
    return "--resolution does not apply to the bdalab set: its features are in tablet units, as the library computes "
           "them";
  return std::nullopt;
}

MeasuresTable::MeasuresTable(TableOptions options, std::vector<TableFolder> folders)
    : options_(std::move(options)), folders_(std::move(folders)) {
  // Both parameters have been moved from by now, so everything below reads the members instead.
  if (const auto why = refusal(options_)) throw InvalidValue(*why);
  const bool bdalab = options_.set == MeasureSet::bdalab;
  for (const auto& f : folders_)
    if (f.coded && bdalab)
      throw InvalidValue(format("{} is a coded folder; the bdalab set is measured on raw session folders", f.dir));
  // One table serves all the folders, so a single coded folder or named participant gives the
  // column to every row; measure leaves the cell empty for the others.
  any_coded_ = std::any_of(folders_.begin(), folders_.end(), [](const TableFolder& f) { return f.coded; });
  any_participant_ =
      std::any_of(folders_.begin(), folders_.end(), [](const TableFolder& f) { return !f.participant.empty(); });
  // Millimetres from the given resolution, else from each folder's
  // description; a folder without units gets missing millimetre values.
  with_mm_ = !bdalab && (options_.lines_per_mm.has_value() ||
                         std::any_of(folders_.begin(), folders_.end(),
                                     [](const TableFolder& f) { return f.units_per_mm.has_value(); }));
  measure_columns_ = bdalab ? &bdalab_columns() : &glyphora_columns(with_mm_);
  // measure and measure_glyphora push their cells in this same order and under the same
  // conditions, so a change here needs one there. Two folders, one of them coded, with no
  // participant and at character level give block, trial_id, sub_trial_num, target_id, target, rc,
  // char_num, char.
  if (folders_.size() > 1) id_columns_.push_back("block");
  if (any_participant_) id_columns_.push_back("participant");
  id_columns_.push_back("trial_id");
  if (any_coded_) id_columns_.push_back("sub_trial_num");
  for (const char* c : {"target_id", "target", "rc"}) id_columns_.emplace_back(c);
  if (options_.level == Level::character) id_columns_.insert(id_columns_.end(), {"char_num", "char"});
  if (options_.level == Level::stroke) id_columns_.insert(id_columns_.end(), {"char_num", "stroke", "on_paper"});
  missing_.assign(measure_columns_->size(), 0);
}

// The identifying columns that hold whole numbers. target_id is not among them, so it stays text
// even when it looks like a number.
bool MeasuresTable::is_whole_id_column(const std::string& name) {
  for (const char* c : {"block", "trial_id", "sub_trial_num", "char_num", "stroke", "on_paper"})
    if (name == c) return true;
  return false;
}

std::vector<std::string> MeasuresTable::notes() const {
  std::vector<std::string> out;
  const auto& given = options_.lines_per_mm;
  // Only an exact difference earns a note; a folder without units has nothing to be overridden.
  for (const TableFolder& f : folders_)
    if (given && f.units_per_mm && *f.units_per_mm != *given)
      out.push_back(
          format("Using --resolution: {} lines per mm for {}, in place of the {} units per mm of its "
                 "session description",
                 *given, f.dir, *f.units_per_mm));
  return out;
}

void MeasuresTable::add_row(std::vector<std::string>& ids, std::size_t n_ids, const std::vector<std::string>& unit,
                            std::vector<double> values, const Row& row) {
  // The same ids vector serves every row of a trial: cutting it to n_ids drops the cells of the
  // unit before. With 4 shared cells, a character row grows to 6 and the next one starts again
  // from 4.
  ids.resize(n_ids);
  ids.insert(ids.end(), unit.begin(), unit.end());
  const auto& columns = *measure_columns_;
  for (std::size_t i = 0; i < values.size(); ++i) {
    double& v = values[i];
    if ((blank_mm_ && is_mm_column(columns[i])) || !std::isfinite(v))
      v = std::numeric_limits<double>::quiet_NaN();
    else if (is_seconds_column(columns[i]))
      v = std::round(v * 1e6) / 1e6;
    if (std::isnan(v)) ++missing_[i];
  }
  ++units_;
  // Both vectors are reused or destroyed after this call, so a receiver that keeps a row has to
  // copy it.
  row(ids, values);
}

void MeasuresTable::measure(std::size_t folder, const codedsession::CodedTrial& trial, const Row& row) {
  const TableFolder& f = folders_.at(folder);
  // A raw trial recorded without samples has nothing to measure.
  if (!f.coded && trial.samples().empty()) return;
  if (options_.rc && trial.rc.to_string() != *options_.rc) return;
  // The units change only with the folder, so they are worked out when it differs from the last
  // one. With no resolution given, a folder of 100 units per mm is measured at 100; one without
  // units, in the same table, is measured at 1 with blank_mm_ set.
  if (folder_ != folder) {
    folder_ = folder;
    const std::optional<double> per = options_.lines_per_mm ? options_.lines_per_mm : f.units_per_mm;
    blank_mm_ = with_mm_ && !per;
    // Without units the stop threshold is 1 unit per second, as without millimetres.
    measure_options_.lines_per_mm = with_mm_ ? std::optional<double>(per.value_or(1.0)) : std::nullopt;
  }
  std::vector<std::string> ids;
  if (folders_.size() > 1) ids.push_back(std::to_string(folder + 1));
  if (any_participant_) ids.push_back(f.participant);
  ids.push_back(std::to_string(trial.trial_id));
  if (any_coded_) ids.push_back(f.coded ? std::to_string(trial.sub_trial_num) : std::string());
  ids.insert(ids.end(), {trial.target_id.to_string(), trial.stimulus.to_string(), trial.rc.to_string()});
  if (options_.set == MeasureSet::glyphora) return measure_glyphora(trial, ids, row);

  const std::vector<trajectory::TrajectoryPoint>& samples = trial.samples();
  BdalabOptions bd;
  bd.pressure_threshold = options_.threshold;
  std::vector<double> values = bdalab_features(samples, bd);
  // Only a strict step back counts: times 0, 5, 5, 8 pass, while 0, 5, 4 empty every column that
  // is not time-free.
  if (std::adjacent_find(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return b.t < a.t; }) !=
      samples.end()) {
    ++backward_;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!is_time_free_column((*measure_columns_)[i])) values[i] = std::numeric_limits<double>::quiet_NaN();
  }
  add_row(ids, ids.size(), {}, std::move(values), row);
}

void MeasuresTable::measure_glyphora(const codedsession::CodedTrial& trial, std::vector<std::string>& ids, const Row& row) {
  TrialKinematics& k = kinematics_;
  prepare(trial, measure_options_, k);
  // Gathers evidence for the check of units in warnings, only where a real scale is known. Each
  // trial adds one median, so a long trial weighs no more than a short one. A character without
  // ink adds no height; a box from 1000 to 1500 at 100 units per mm adds 5.
  if (measure_options_.lines_per_mm && !blank_mm_) {
    const double per = *measure_options_.lines_per_mm;
    std::vector<double> speeds;
    for (std::size_t i = 0; i < k.samples.size(); ++i)
      if (k.samples[i].z > 0 && std::isfinite(k.derivatives.speed[i])) speeds.push_back(k.derivatives.speed[i] / per);
    if (!speeds.empty()) trial_speeds_mm_.push_back(stats::median(std::move(speeds)));
    for (const auto& c : trial.characters)
      if (const auto box = c->ink_bounds(); !box.empty) heights_mm_.push_back((box.max_y - box.min_y) / per);
  }
  // This also adds to backward_, which warnings sets against the number of rows, so it is called
  // once for each row.
  auto of = [&](const Span& span) {
    backward_ += time_goes_backward(k.samples, span);
    return glyphora_measures(k.samples, k.derivatives, span, measure_options_);
  };
  // Taken before the first add_row, which lengthens ids.
  const std::size_t n_ids = ids.size();
  if (options_.level == Level::trial) {
    add_row(ids, n_ids, {}, of(trial_span(trial, k)), row);
  } else if (options_.level == Level::character) {
    for (const auto& c : trial.characters)
      add_row(ids, n_ids, {std::to_string(c->char_num), c->character.value_or("")}, of(character_span(trial, *c, k)),
              row);
  } else {
    for (std::size_t i = 0; i < trial.strokes.size(); ++i) {
      const auto& s = *trial.strokes[i];
      add_row(ids, n_ids, {std::to_string(s.char_num), std::to_string(s.stroke_num), s.on_paper ? "1" : "0"},
              of(stroke_span(trial, i, k)), row);
    }
  }
}

std::vector<std::string> MeasuresTable::warnings() const {
  std::vector<std::string> out;
  // Units far off show in every measure: say so once, with the likely cause.
  const double speed = stats::median(trial_speeds_mm_), height = stats::median(heights_mm_);
  // The limits themselves pass, and a median that is not finite is left out. With a scale ten
  // times too small, a true 80 mm/s shows as 800 and sets off the warning.
  if ((std::isfinite(speed) && (speed < 5 || speed > 300)) || (std::isfinite(height) && (height < 1 || height > 60)))
    out.push_back(
        format("WARNING: the median speed on paper is {} mm/s and the median character height {} mm, where "
               "handwriting gives 5 to 300 mm/s and 1 to 60 mm: the units per millimetre ({}) are likely "
               "wrong",
               numformat::fixed(speed, 1), numformat::fixed(height, 1),
               options_.lines_per_mm ? "from --resolution" : "from the session description"));
  if (backward_ > 0)
    out.push_back(
        format("Times go backward in {} of {} rows: their measures of time are empty cells", backward_, units_));
  return out;
}

std::optional<std::string> MeasuresTable::missing_summary() const {
  // Which measures have no value, and how often: docs/kinematics.md says when.
  std::string summary;
  const auto& columns = *measure_columns_;
  // missing_ runs parallel to the columns; those with no empty cell are left out, and with none at
  // all there is no summary.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (missing_[i] > 0) summary += format("{}{} ({})", summary.empty() ? "" : ", ", columns[i], missing_[i]);
  if (summary.empty()) return std::nullopt;
  return format("Empty cells of {} rows, by measure: {}", units_, summary);
}

}  // namespace glyphora::kinematics
