/*
 * Formats the raw folder's CSV files and puts them on disk under a folder lock. The text functions
 * build whole strings and touch no files, so they can be used without a lock. A RawFolder takes
 * the lock when opened, and its index and targets writers pass their text through write_file,
 * which replaces the file.
 */
#include "rawsession/writer.hpp"

#include <cmath>

#include "common/csv.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"

namespace glyphora::rawsession {

std::string sample_value_text(double v) {
  // 5.0 gives 5, while 0.5 goes to repr. The range test comes before the cast, so infinity, which
  // equals its own floor, is not converted to an integer; NaN fails the first comparison.
  if (v == std::floor(v) && std::abs(v) < max_sample_value) return std::to_string(static_cast<long long>(v));
  return numformat::repr(v);
}

std::optional<std::string> sample_value_problem(double v) {
  // The limit itself is accepted here, although sample_value_text writes exactly 1e15 through
  // repr.
  if (std::isfinite(v) && std::abs(v) <= max_sample_value) return std::nullopt;
  return format("{} is not a number from -1e15 to 1e15", numformat::repr(v));
}

std::string trajectory_header_text(const std::vector<std::string>& pen) {
  std::vector<std::string> columns = trajectory_columns();
  columns.insert(columns.end(), pen.begin(), pen.end());
  return csv::format_row(columns, utils::newline());
}

std::string trajectory_row_text(double x, double y, double pressure, double time, std::span<const double> pen) {
  // Time goes straight to repr, without the whole-number form used for the other cells.
  std::vector<std::string> cells = {sample_value_text(x), sample_value_text(y), sample_value_text(pressure),
                                    numformat::repr(time)};
  // Infinite pen values become empty cells too, and the cell is kept so that later columns stay in
  // place.
  for (const double v : pen) cells.push_back(std::isfinite(v) ? sample_value_text(v) : std::string());
  return csv::format_row(cells, utils::newline());
}

std::string index_text(const std::vector<IndexRow>& rows) {
  const std::string& nl = utils::newline();
  std::string out = csv::format_row(index_columns(), nl);
  for (const IndexRow& row : rows) csv::append_row(out, row.cells(), nl);
  return out;
}

std::string targets_text(const std::vector<TargetRow>& rows) {
  const std::string& nl = utils::newline();
  std::string out = csv::format_row({"target_id", "target", "sound_file_name"}, nl);
  for (const TargetRow& row : rows) csv::append_row(out, {row.target_id, row.target, row.sound_file_name}, nl);
  return out;
}

RawFolder RawFolder::open_for_writing(const std::string& dir) {
  // The lock lasts as long as the returned object, so keep that alive across related writes.
  return RawFolder(std::make_unique<files::FolderLock>(dir));
}

std::string RawFolder::path_of(std::string_view name) const { return files::join(dir(), std::string(name)); }

void RawFolder::write_index(const std::vector<IndexRow>& rows) const { write_file(trials_csv_filename, index_text(rows)); }

void RawFolder::write_targets(std::string_view file_name, const std::vector<TargetRow>& rows) const {
  write_file(file_name, targets_text(rows));
}

void RawFolder::write_file(std::string_view file_name, std::string_view content) const {
  files::replace_file(path_of(file_name), content);
}

}  // namespace glyphora::rawsession
