/*
 * Keeps a session's raw files on disk in step with the records in memory. While a trial runs, a
 * Trajectory turns each pen sample into a time since start_time and appends it as one row, with
 * the column header written first when the file is missing or empty. The same file can later be
 * rewritten as a whole, turned to another orientation. The save functions rebuild the trial index
 * and the remaining targets from the Target and Trial records on each call. Trajectory reports
 * file failures as FileAccessError, while the save functions pass on the errors of the file
 * helpers.
 */
#include "recording/results_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <filesystem>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "rawsession/reader.hpp"
#include "rawsession/writer.hpp"

namespace glyphora::recording {

namespace {

// A path that cannot be examined counts as missing, because exists() gives false on an error. A
// failed file_size() gives the largest possible value, not 0, so such a file counts as not empty.
bool missing_or_empty(const std::string& path) {
  std::error_code ec;
  return !std::filesystem::exists(files::fs_path(path), ec) || std::filesystem::file_size(files::fs_path(path), ec) == 0;
}

}  // namespace

std::int64_t system_microseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t to_tenth_ms(std::int64_t microseconds) { return microseconds / 100; }

// A null clock falls back to the system's. start_time is set in the body because reset_start_time
// reads clock_, which is initialized after start_time.
Trajectory::Trajectory(std::string filename_, std::string filepath_, Clock clock, std::vector<std::string> pen)
    : filename(std::move(filename_)),
      filepath(std::move(filepath_)),
      clock_(clock ? std::move(clock) : system_microseconds),
      pen_(std::move(pen)) {
  reset_start_time();
}

std::string Trajectory::full_path() const { return files::join(filepath, filename); }

// The anchor holds a time counted from the old start_time, so it has to go together with it; the
// next stamped sample sets a new one.
void Trajectory::reset_start_time() {
  start_time = to_tenth_ms(clock_());
  anchor_.reset();
}

namespace {

[[noreturn]] void fail_write(const Trajectory& t) {
  throw FileAccessError(access_error_title,
                        "Glyphora couldn't save Trajectory file. Last trial trajectory wasn't saved. If the problem "
                        "repeats, restart the session.",
                        "Error writing trajectory file in:" + t.full_path());
}

}  // namespace

// Does nothing when the file already holds something, so a repeated call adds no second header.
// After a failure header_unsure_ passes the task on to the row overload, which tries the header
// again with the next row.
void Trajectory::open_traj_file(std::string_view marker) {
  if (marker != "header") throw PreconditionFailed(format("Unknown trajectory marker \"{}\"", marker));
  const std::string path = full_path();
  if (!missing_or_empty(path)) return;
  try {
    files::append_to_file(path, rawsession::trajectory_header_text(pen_));
    header_unsure_ = false;
  } catch (const Error&) {
    header_unsure_ = true;
    fail_write(*this);
  }
}

void Trajectory::open_traj_file(const TrajRow& row) {
  std::vector<double> pen = row.pen;
  // A row needs as many cells as the header: missing pen values become NaN and surplus ones are
  // cut off.
  pen.resize(pen_.size(), std::numeric_limits<double>::quiet_NaN());
  std::string text = rawsession::trajectory_row_text(static_cast<double>(row.x), static_cast<double>(row.y),
                                                    static_cast<double>(row.pressure), row.time, pen);
  // After a failed write the file may be gone (a folder pulled out and put
  // back): the first row that can be written again brings the header along.
  const std::string path = full_path();
  // The flag alone is not enough: a failed row write sets it too, although the header may still be
  // in place, and a second header would then end up among the rows.
  if (header_unsure_ && missing_or_empty(path)) text = rawsession::trajectory_header_text(pen_) + text;
  try {
    files::append_to_file(path, text);
    header_unsure_ = false;
  } catch (const Error&) {
    header_unsure_ = true;
    fail_write(*this);
  }
}

void Trajectory::add_row(long long x_cord, long long y_cord, long long pressure) {
  PenSample s;
  s.x = x_cord, s.y = y_cord, s.pressure = pressure;
  add_row(s);
}

void Trajectory::add_row(const PenSample& sample) {
  // Both instants are cut to 0.1 ms before the subtraction, so the difference is a whole number of
  // units.
  const std::int64_t arrived = to_tenth_ms(clock_()) - start_time;
  std::int64_t tenths = arrived;
  if (sample.device_ms) {
    if (!anchor_) anchor_ = Anchor{*sample.device_ms, arrived};
    // The driver's clock is 32 bits of milliseconds: the difference taken
    // as signed survives its wrapping round (and shows a clock that went
    // back as going back).
    const auto since = static_cast<std::int32_t>(*sample.device_ms - anchor_->device_ms);
    // With the anchor at 4294967290 ms and a sample stamped 5, the unsigned difference is 11, so
    // the sample lies 110 units (11 ms) after the anchor.
    tenths = anchor_->tenths + static_cast<std::int64_t>(since) * 10;
  }
  // There are 10000 units of 0.1 ms in a second: 12345 units are written as 1.2345.
  open_traj_file(TrajRow{sample.x, sample.y, sample.pressure, static_cast<double>(tenths) / 10000.0, sample.pen});
}

// The angle 0 stands for a half turn, while 90 and 270 turn by their own amount; 180 is rejected
// like other values. The whole file is read and turned in memory before anything is written, so a
// row that cannot be parsed leaves the file as it was.
void Trajectory::rotate_trajectory_file(int angle) {
  long long c = 0, s = 0;
  // The azimuth cells need the turn in degrees: 30 with a turn of 90 gives (30 - 90 + 720) mod 360
  // = 300. The added 720 keeps the value positive for azimuths from 0 up, since fmod takes the
  // sign of its first operand.
  int turn = 0;  // degrees the writing turns counter-clockwise
  switch (angle) {
    case 90: c = 0, s = 1, turn = 90; break;
    case 0: c = -1, s = 0, turn = 180; break;
    case 270: c = 0, s = -1, turn = 270; break;
    default: throw PreconditionFailed(format("Invalid rotation angle {}", angle));
  }
  struct Row {
    long long x, y;
    std::vector<std::string> rest;  // every other cell, as written
  };
  std::vector<std::string> header;
  std::vector<Row> rows;
  std::optional<std::size_t> azimuth;  // among the other cells
  try {
    csv::Reader reader = csv::Reader::from_file(full_path(), csv::Decoding::strict);
    if (reader.has_header()) {
      utils::validate_csv_format(full_path(), reader, {"x", "y", "pressure", "time"});
      for (const auto& name : reader.header().names())
        if (name != "x" && name != "y") header.push_back(name);
      for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == "azimuth") azimuth = i;
    }
    csv::Row r;
    while (reader.next(r)) {
      const std::size_t n = r.line_num();
      const auto x = static_cast<long long>(trajectory::parse_traj_value(r, "x", n, full_path()));
      const auto y = static_cast<long long>(trajectory::parse_traj_value(r, "y", n, full_path()));
      // A plain rotation about the origin: for angle 90 the point (3, 5) becomes (-5, 3).
      Row row{c * x - s * y, s * x + c * y, {}};
      for (const auto& name : header) row.rest.emplace_back(r.get(name).value_or(""));
      // The pen's direction (clockwise from the y axis) turns with the writing.
      if (azimuth && !row.rest[*azimuth].empty())
        if (const auto a = numformat::parse_decimal(row.rest[*azimuth]))
          row.rest[*azimuth] = rawsession::sample_value_text(std::fmod(*a - turn + 720.0, 360.0));
      rows.push_back(std::move(row));
    }
  } catch (const Error& e) {
    throw FileAccessError(access_error_title, "Glyphora couldn't load the trajectory file.", e.what());
  }
  if (!rows.empty()) {
    long long min_x = rows[0].x, min_y = rows[0].y;
    for (const auto& r : rows) {
      min_x = std::min(min_x, r.x);
      min_y = std::min(min_y, r.y);
    }
    // Each axis is shifted on its own, and only when its minimum is below zero. Turned points (-5,
    // 3) and (-2, 1) become (0, 3) and (3, 1).
    for (auto& r : rows) {
      if (min_x < 0) r.x -= min_x;
      if (min_y < 0) r.y -= min_y;
    }
  }
  std::vector<std::string> columns = {"x", "y"};
  columns.insert(columns.end(), header.begin(), header.end());
  // Without a header in the file there are no names to carry over, so the standard columns are
  // written.
  if (header.empty()) columns = rawsession::trajectory_columns();
  std::string content = csv::format_row(columns, utils::newline());
  for (const auto& r : rows) {
    std::vector<std::string> cells = {std::to_string(r.x), std::to_string(r.y)};
    cells.insert(cells.end(), r.rest.begin(), r.rest.end());
    csv::append_row(content, cells, utils::newline());
  }
  try {
    files::replace_file(full_path(), content);
  } catch (const Error& e) {
    throw FileAccessError(access_error_title, "Rotation was not applied to active trajectory", e.what());
  }
}

void save_trials(const rawsession::RawFolder& results, const std::vector<Target>& targets,
                 const std::vector<Trial>& extra) {
  // The pointers refer to trials inside targets and extra, which stay unchanged during the call,
  // so sorting copies no records.
  std::vector<const Trial*> trials;
  for (const auto& t : targets)
    for (const auto& tr : t.trials) trials.push_back(&tr);
  for (const auto& tr : extra) trials.push_back(&tr);
  std::stable_sort(trials.begin(), trials.end(), [](const Trial* a, const Trial* b) { return a->id < b->id; });
  // The index never names a file that is not there (a trial whose writes
  // all failed): such a trial gets a file of its own with the header only,
  // and loads as a trial without samples.
  for (const Trial* t : trials) {
    const std::string traj = results.path_of(t->traj_file_name);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and is not
    // written through. A name that is not a plain file name gets no file, as it could lead outside
    // the folder.
    if (files::is_plain_file_name(t->traj_file_name) &&
        !std::filesystem::exists(std::filesystem::symlink_status(files::fs_path(traj), ec)))
      files::append_to_file(traj, rawsession::trajectory_header_text());
  }
  std::vector<rawsession::IndexRow> rows;
  for (const Trial* t : trials) {
    // Cells kept from an earlier index win over the numbers. Otherwise the time gets three
    // decimals, and an unknown sound length becomes an empty cell.
    rows.push_back(rawsession::IndexRow{
        std::to_string(t->id),
        t->target_id,
        t->target,
        t->rc_code,
        t->time_in_session_cell ? *t->time_in_session_cell : numformat::fixed(t->time_in_session, 3),
        t->date,
        t->abs_time,
        t->traj_file_name,
        t->sound_file_length_cell ? *t->sound_file_length_cell
        : t->sound_file_length    ? numformat::repr(*t->sound_file_length)
                                  : std::string()});
  }
  results.write_index(rows);
}

// Targets without a code and those closed with an error code both stay in the list, in their
// original order.
void save_remaining_targets_file(const rawsession::RawFolder& results, const std::vector<Target>& targets) {
  std::vector<rawsession::TargetRow> rows;
  for (const auto& t : targets)
    if (t.rc_code != "OK") rows.push_back({t.id, t.value, t.sound_file_name});
  results.write_targets(rawsession::remaining_targets_file_name, rows);
}

void save_error_types(const std::string& results_path, const std::vector<std::string>& types) {
  std::string content;
  for (const auto& t : types) content += t + utils::newline();
  files::replace_file(files::join(results_path, error_types_file_name), content);
}

std::vector<std::string> load_error_types(const std::string& results_path) {
  std::vector<std::string> types;
  const std::string path = files::join(results_path, error_types_file_name);
  if (!files::is_regular_file(path)) return types;
  std::string text;
  try {
    text = files::read_file(path);
  } catch (const Error&) {
    return types;  // the defaults serve as well
  }
  // Splits at line feeds and strips one carriage return, so files with either line ending load
  // alike. Empty lines and invalid UTF-8 are dropped, and a last line without a line end still
  // counts: "a\r\n\nb" gives "a" and "b".
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !text::first_invalid_utf8(line)) types.push_back(std::move(line));
    start = end + 1;
  }
  return types;
}

void check_targets(const std::vector<Target>& targets, const std::string& targets_file) {
  // The keys are views into the targets' own id strings, which outlive the map.
  std::map<std::string_view, std::size_t> seen;  // target_id -> row
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string& id = targets[i].id;
    if (const auto why = rawsession::target_id_problem(id))
      throw InvalidValue(format("{}, target {} (row {}): the target_id \"{}\" cannot be part of a file name ({})",
                                targets_file, i + 1, i + 2, text::shown(id), *why));
    // Row numbers count the header line, so the first target (i = 0) is in row 2. emplace leaves
    // an existing entry alone, which is why at->second still names the first use.
    const auto [at, fresh] = seen.emplace(id, i + 2);
    if (!fresh)
      throw InvalidValue(format("{}, target {} (row {}): the target_id \"{}\" is used again (first in row {}); "
                                "every target needs its own",
                                targets_file, i + 1, i + 2, text::shown(id), at->second));
  }
}

}  // namespace glyphora::recording
