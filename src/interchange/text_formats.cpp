/*
 * Turns the bytes of a text recording into an ImportedTrial, for two layouts: the headed
 * seven-column SVC form and a CSV whose column names the user maps. Both readers parse each cell
 * through the same range-checked number routine and keep a list of line numbers parallel to the
 * samples. They finish with the same shift of the time axis to seconds from the first sample,
 * which needs that list to name the offending line. The first bad value throws, so a caller gets a
 * whole trial or none.
 */
#include "interchange/text_formats.hpp"

#include <cmath>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::interchange {

namespace {

// The views point into the caller's line and live no longer than its bytes. A run of blanks counts
// as one separator, so " 12  7 " gives "12" and "7", and a line of blanks gives no field.
std::vector<std::string_view> blank_separated(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The line and path serve only the error messages. The finite test stands beside the range test
// because a NaN compares false with any limit and would pass the range test alone.
double number_in(std::string_view cell, const std::string& what, std::size_t line, const std::string& path) {
  const auto v = numformat::parse_decimal(text::trim(cell));
  if (!v) throw InvalidValue(format("{}: line {}: the {} \"{}\" is not a number", path, line, what, text::shown(cell)));
  if (!std::isfinite(*v) || std::abs(*v) > max_value)
    throw InvalidValue(format("{}: line {}: the {} {} is beyond -1e15 to 1e15", path, line, what, text::shown(cell)));
  return *v;
}

// Times in the file's unit become seconds from the first sample; the
// difference is taken in the file's unit, where it is exact. The result must
// stay in the raw reader's range too (times of 1e15 and -1e15 do not).
void start_times_at_first_sample(ImportedTrial& trial, double units_per_second, const std::vector<std::size_t>& lines,
                                 const std::string& path) {
  if (trial.samples.empty()) return;
  // Copied before the loop, since the first pass overwrites the first sample's own time with 0.
  const double t0 = trial.samples.front().t;
  for (std::size_t i = 0; i < trial.samples.size(); ++i) {
    Sample& s = trial.samples[i];
    const double from = s.t;
    // With 1000 units per second, times 5000 and 5250 become 0 and 0.25. A time earlier than the
    // first sample's stays as a negative number.
    s.t = (s.t - t0) / units_per_second;
    if (!std::isfinite(s.t) || std::abs(s.t) > max_value)
      throw InvalidValue(format("{}: line {}: the time {} is {} s from the first sample's, beyond -1e15 to 1e15",
                                path, lines[i], numformat::repr(from), numformat::repr(s.t)));
  }
}

}  // namespace

ImportedTrial read_svc(std::string_view bytes, const std::string& path, bool y_first) {
  if (const auto bad = text::first_invalid_utf8(bytes))
    throw InvalidValue(format("{}: byte {} is not text", path, *bad + 1));
  // A byte-order mark, as some editors write, is no part of the count.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  ImportedTrial trial;
  trial.source = path;
  // The pen's orientation, which the format gives in the tablet interface's
  // tenths of a degree: the files hold degrees.
  trial.pen.names = {"azimuth", "altitude"};
  trial.pen.values.resize(2);
  // The file line of each kept sample. Blank lines are skipped but still counted in line_num, so
  // the index of a sample does not give its line.
  std::vector<std::size_t> lines;
  std::size_t line_num = 0, pos = 0;
  std::optional<long long> declared;
  std::size_t declared_line = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    // When the last line has no newline, this goes one past the end of the bytes, which ends the
    // loop.
    pos = end + 1;
    ++line_num;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fields = blank_separated(line);
    if (fields.empty()) continue;
    // The first line that isn't blank must hold the count and nothing else. A count of 0 is
    // accepted and gives an empty trial if no sample follows.
    if (!declared) {
      const auto n = numformat::parse_whole(fields[0]);
      if (fields.size() != 1 || !n || *n < 0)
        throw InvalidValue(format("{}: line {}: expecting the number of samples, got \"{}\"", path, line_num,
                                  text::shown(text::trim(line))));
      declared = *n;
      declared_line = line_num;
      continue;
    }
    if (fields.size() != 7)
      throw InvalidValue(format("{}: line {}: expecting 7 values (x, y, time stamp, pen status, azimuth, altitude, "
                                "pressure), got {}",
                                path, line_num, fields.size()));
    Sample s;
    s.x = number_in(fields[y_first ? 1 : 0], "x", line_num, path);
    s.y = number_in(fields[y_first ? 0 : 1], "y", line_num, path);
    s.t = number_in(fields[2], "time stamp", line_num, path);
    const double pen = number_in(fields[3], "pen status", line_num, path);
    // For a pen status of 0 the pressure cell is not even parsed, so unreadable text there does
    // not fail the import.
    s.z = pen == 0 ? 0.0 : number_in(fields[6], "pressure", line_num, path);
    // Pushed once per sample, here and on the next line, which keeps both pen channels as long as
    // trial.samples.
    trial.pen.values[0].push_back(number_in(fields[4], "azimuth", line_num, path) / 10);
    trial.pen.values[1].push_back(number_in(fields[5], "altitude", line_num, path) / 10);
    trial.samples.push_back(s);
    lines.push_back(line_num);
  }
  if (!declared) throw InvalidValue(format("{}: the file is empty; expecting the number of samples", path));
  // Compared only after the whole file is read, so a truncated file and one with extra samples are
  // both refused.
  if (static_cast<long long>(trial.samples.size()) != *declared)
    throw InvalidValue(format("{}: line {} announces {} samples, but the file has {}", path, declared_line, *declared,
                              trial.samples.size()));
  start_times_at_first_sample(trial, 1000.0, lines, path);
  return trial;
}

CsvColumns parse_csv_columns(const std::string& text, CsvColumns columns) {
  std::size_t start = 0;
  // The test is <= so that an empty text or a trailing comma still yields one empty item, which is
  // refused below. The last item sets start to size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const auto eq = item.find('=');
    const std::string ours = item.substr(0, eq);
    // A key must already be in the map, so this can rename a column but not add one. If a key is
    // repeated, its last value holds.
    if (eq == std::string::npos || eq + 1 == item.size() || !columns.names.count(ours))
      throw InvalidValue(format("--columns expects x=NAME,y=NAME,pressure=NAME,time=NAME, got \"{}\"",
                                text::shown(item)));
    // Only the first '=' splits the item: "x=a=b" maps x to the column "a=b".
    columns.names[ours] = item.substr(eq + 1);
    start = end + 1;
  }
  return columns;
}

ImportedTrial read_column_csv(std::string_view bytes, const std::string& path, const CsvColumns& columns) {
  csv::Reader reader = csv::Reader::from_bytes(std::string(bytes), path, csv::Decoding::strict);
  std::vector<std::string> wanted;
  for (const char* ours : {"x", "y", "pressure", "time"}) wanted.push_back(columns.names.at(ours));
  utils::validate_csv_format(path, reader, wanted);
  ImportedTrial trial;
  trial.source = path;
  std::vector<std::size_t> lines;
  csv::Row row;
  while (reader.next(row)) {
    const std::size_t n = row.line_num();
    auto cell = [&](const char* ours) {
      const std::string& name = columns.names.at(ours);
      const auto v = row.get(name);
      if (!v)
        throw InvalidValue(format("{}: line {}: the column {} is missing (the row is shorter than the header)", path,
                                  n, name));
      return number_in(*v, "value of column " + name, n, path);
    };
    // The braces evaluate the cells from left to right, so in a row with several bad cells the
    // error names the first in the order x, y, pressure, time.
    trial.samples.push_back({cell("x"), cell("y"), cell("pressure"), cell("time")});
    lines.push_back(n);
  }
  start_times_at_first_sample(trial, columns.time_units_per_second, lines, path);
  return trial;
}

}  // namespace glyphora::interchange
