#pragma once
// The kinematics table: one row of measures per trial, character or stroke
// of one or several folders, as the command line writes it and the Python
// module hands it over. Rows come one at a time, so neither keeps a session.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "kinematics/glyphora_set.hpp"
#include "kinematics/spans.hpp"

namespace glyphora::kinematics {

enum class MeasureSet { glyphora, bdalab };
enum class Level { trial, character, stroke };

struct TableOptions {
  MeasureSet set = MeasureSet::glyphora;
  Level level = Level::trial;
  double threshold = 5;                // bdalab: pressure above which a sample is on the surface
  std::optional<double> lines_per_mm;  // given by the user: over every folder's description
  std::optional<std::string> rc;       // only trials with this result code
};

// A folder of the table, as its session description describes it.
struct TableFolder {
  std::string dir;
  bool coded = false;
  std::optional<double> units_per_mm;
  std::string participant;
};

class MeasuresTable {
 public:
  // The identifying cells of a row, as text, and its measures, in the
  // columns' order; a missing measure is NaN. Times are rounded to the
  // microsecond.
  using Row = std::function<void(const std::vector<std::string>& ids, const std::vector<double>& values)>;

  // Why options do not go together, if they do not.
  static std::optional<std::string> refusal(const TableOptions& options);
  // Fails (InvalidValue) with that, and on a coded folder for the bdalab set.
  MeasuresTable(TableOptions options, std::vector<TableFolder> folders);

  // block (several folders), participant (when a description names one),
  // trial_id, sub_trial_num (a coded folder among them), target_id, target,
  // rc, then the unit's own: char_num and char, or char_num, stroke and
  // on_paper.
  const std::vector<std::string>& id_columns() const { return id_columns_; }
  const std::vector<std::string>& measure_columns() const { return *measure_columns_; }
  static bool is_whole_id_column(const std::string& name);

  // What the user should hear before the rows: each folder whose units the
  // given resolution overrides.
  std::vector<std::string> notes() const;

  // The rows of one sub-trial of folder `folder` (in the order given); a raw
  // trial without samples, or one another result code, gives none.
  void measure(std::size_t folder, const codedsession::CodedTrial& trial, const Row& row);

  // What the rows showed, after the last: units that look wrong and times
  // that go backward.
  std::vector<std::string> warnings() const;
  // The measures left empty, and how often, if any was.
  std::optional<std::string> missing_summary() const;

 private:
  void measure_glyphora(const codedsession::CodedTrial& trial, std::vector<std::string>& ids, const Row& row);
  void add_row(std::vector<std::string>& ids, std::size_t n_ids, const std::vector<std::string>& unit,
               std::vector<double> values, const Row& row);

  TableOptions options_;
  std::vector<TableFolder> folders_;
  bool any_coded_ = false, any_participant_ = false, with_mm_ = false;
  std::vector<std::string> id_columns_;
  const std::vector<std::string>* measure_columns_ = nullptr;

  // Measuring state, reused from trial to trial.
  GlyphoraOptions measure_options_;
  std::optional<std::size_t> folder_;  // whose units measure_options_ holds
  bool blank_mm_ = false;              // that folder has no units
  TrialKinematics kinematics_;
  std::vector<std::size_t> missing_;
  std::size_t units_ = 0, backward_ = 0;
  // For the plausibility of the units: each trial's median speed on paper
  // and its characters' heights, in millimetres.
  std::vector<double> trial_speeds_mm_, heights_mm_;
};

}  // namespace glyphora::kinematics
