// The strokes table and the coded trajectory files.

#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include <climits>
#include <set>

#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

// Turns coded strokes into the text of the two tables that describe them, and reads those tables
// back with every row checked. The writing functions only build strings, so putting them into
// files is left to the caller. For reading, load_strokes_file holds the whole strokes table by
// pair, while StrokesTable notes byte ranges when constructed, fetches one pair's bytes in rows_of
// and parses them in PairRows::strokes. stroke_points_of then joins the points of a trajectory
// file to the listed strokes by stroke number, and reports what does not match on either side.
const std::vector<std::string> strokes_cols = {"trial_id", "sub_trial_num", "char_num", "stroke", "on_paper"};

namespace {

const std::vector<std::string> traj_cols = {"char_num", "stroke", "pen_down", "x", "y", "pressure", "time"};

}  // namespace

std::string create_traj_file_name(const std::string& out_dir, int sub_trial_num, const RawTrial& trial,
                                  long long trial_id) {
  return create_traj_file_name(out_dir, sub_trial_num, trial.target_id, trial_id);
}

std::string create_traj_file_name(const std::string& out_dir, int sub_trial_num, const std::string& target_id,
                                  long long trial_id) {
  // The first sub-trial carries no number of its own: trial 7 with target 42 gives
  // trajectory_trial_7_target_42.csv, and its second sub-trial gives
  // trajectory_trial_7_2_target_42.csv.
  const std::string name = sub_trial_num == 1
                               ? format("trajectory_trial_{}_target_{}.csv", trial_id, target_id)
                               : format("trajectory_trial_{}_{}_target_{}.csv", trial_id, sub_trial_num, target_id);
  // The target identifier comes from the experimenter's file: it must not
  // turn the name into a path leading elsewhere.
  if (!files::is_plain_file_name(name))
    throw InvalidValue(format("Cannot save trial {}: its target_id \"{}\" makes the trajectory file name \"{}\", "
                              "which is not a plain file name",
                              trial_id, text::shown(target_id), text::shown(name)));
  return out_dir + "/" + name;
}

// Writes the header and then one row per point, so a stroke without points leaves no trace here.
// Only its strokes-table row tells that it existed, which is why the reader compares the two.
std::string trajectory_text(const std::vector<StrokePtr>& strokes) {
  std::string content;
  const std::string& nl = utils::newline();
  csv::append_row(content, traj_cols, nl);
  std::vector<std::string> row(traj_cols.size());
  for (const auto& s : strokes) {
    // The first three cells belong to the stroke and are set once; the inner loop rewrites only
    // the four cells of each point. The positions must follow traj_cols.
    row[0] = std::to_string(s->char_num);
    row[1] = std::to_string(s->stroke_num);
    row[2] = s->on_paper ? "1" : "0";
    for (const auto& p : s->trajectory) {
      row[3] = numformat::repr(p.x);
      row[4] = numformat::repr(p.y);
      // Zero, negative and NaN pressures all fail the comparison and are written as a plain 0.
      row[5] = p.z > 0 ? numformat::repr(p.z) : "0";
      row[6] = numformat::fixed(p.t, 3);
      csv::append_row(content, row, nl);
    }
  }
  return content;
}

// Gives rows without a header, one for each stroke whether or not it has points. The cells must
// stay in the order of strokes_cols.
std::string strokes_rows_text(const std::vector<StrokePtr>& strokes, long long trial_id, int sub_trial_num) {
  std::string content;
  for (const auto& s : strokes)
    csv::append_row(content,
                    {std::to_string(trial_id), std::to_string(sub_trial_num), std::to_string(s->char_num),
                     std::to_string(s->stroke_num), s->on_paper ? "1" : "0"},
                    utils::newline());
  return content;
}

namespace {
// A whole-number cell that fits an int: plain digits directly, anything else
// through the general parser, for its forms and its message.
int whole_cell(const csv::Row& row, std::size_t column, std::string_view name, std::size_t line,
               const std::string& file) {
  // The range is tested before the cast, so 3000000000 is not cut down to a wrong int but goes on
  // to parse_int32 below, along with cells that parse_whole does not take.
  if (const auto cell = row.at(column))
    if (const auto v = numformat::parse_whole(*cell); v && *v >= INT_MIN && *v <= INT_MAX) return static_cast<int>(*v);
  return *utils::parse_int32(name, row.get(name), format("line {:} in {:}", line, file));
}
}  // namespace

namespace {

// The columns of a strokes table, found once.
struct StrokeColumns {
  std::size_t trial, sub, stroke, char_num, paper;
  // Each lookup is dereferenced unchecked, so the header must already be known to hold these
  // columns. Callers run validate_csv_format first, or reuse a header that passed it.
  explicit StrokeColumns(const csv::Header& header)
      : trial(*header.index_of("trial_id")),
        sub(*header.index_of("sub_trial_num")),
        stroke(*header.index_of("stroke")),
        char_num(*header.index_of("char_num")),
        paper(*header.index_of("on_paper")) {}
};

// One row of a strokes table: its pair and its stroke. Fails naming the
// file, the line and the value.
std::pair<TrialKey, Stroke> stroke_row(const csv::Row& row, const StrokeColumns& c, const std::string& path) {
  const std::size_t n = row.line_num();
  long long trial_id;
  // A trial_id may need the full long long range, so it does not go through whole_cell, which
  // stops at int.
  if (const auto cell = row.at(c.trial); const auto v = cell ? numformat::parse_whole(*cell) : std::nullopt)
    trial_id = *v;
  else
    trial_id = *utils::parse_int("trial_id", row.get("trial_id"), format("line {:} in {:}", n, path));
  const int sub = whole_cell(row, c.sub, "sub_trial_num", n, path);
  const int stroke = whole_cell(row, c.stroke, "stroke", n, path);
  const int char_num = whole_cell(row, c.char_num, "char_num", n, path);
  const auto paper = row.at(c.paper);
  // The two forms that strokes_rows_text writes are recognised directly; other cells are left to
  // parse_bool.
  const bool on_paper = paper == "1"   ? true
                        : paper == "0" ? false
                                       : *utils::parse_bool("on_paper", row.get("on_paper"),
                                                            format("line {:} in {:}", n, path));
  return {{trial_id, sub}, Stroke(char_num, stroke, on_paper)};
}

}  // namespace

std::map<TrialKey, std::vector<StrokePtr>> detail::load_strokes_file(const std::string& dir_name) {
  const std::string path = files::join(dir_name, strokes_file_name);
  std::map<TrialKey, std::vector<StrokePtr>> out;
  auto committed = read_committed_table(path, csv::Decoding::drop_invalid);
  // A table that cannot be had in committed form gives an empty map, not an error.
  if (!committed) return out;
  csv::Reader& reader = *committed;
  utils::validate_csv_format(path, reader, strokes_cols);
  const StrokeColumns columns(reader.header());
  csv::Row row;
  while (reader.next(row)) {
    auto [key, stroke] = stroke_row(row, columns, path);
    // Rows of one pair that lie apart in the file still end up in one list, in file order.
    out[key].push_back(std::make_shared<Stroke>(stroke));
  }
  return out;
}

// Makes the single full pass over the table. Afterwards either whole_ is set and answers every
// request, or runs_, file_ and header_ are ready for reading by position; rows_of relies on one of
// the two.
StrokesTable::StrokesTable(const std::string& dir_name) : path_(files::join(dir_name, strokes_file_name)) {
  auto committed = stream_committed_table(path_, csv::Decoding::drop_invalid);
  if (!committed) {
    // An empty map makes rows_of find nothing and keeps it away from file_, which stays null here.
    whole_.emplace();
    return;
  }
  csv::Reader& reader = *committed;
  utils::validate_csv_format(path_, reader, strokes_cols);
  const StrokeColumns columns(reader.header());
  // The reader stands just after the header now, so the bytes from 0 to this position are the
  // header that is put before each pair's rows later.
  const std::uint64_t header_end = reader.position();
  csv::Row row;
  for (std::uint64_t begin = reader.position(); reader.next(row); begin = reader.position()) {
    // Only the pair is kept, but the whole row is parsed so that a bad cell in any column fails
    // here, before a sub-trial is handed out.
    const TrialKey key = stroke_row(row, columns, path_).first;
    const std::uint64_t end = reader.position();
    Run* last = runs_.empty() ? nullptr : &runs_.back();
    // A run grows only while the pair stays the same, the bytes touch and the length fits 32 bits.
    // Rows of one pair at bytes 60 to 72 and 72 to 85 become one run with begin 60 and length 25;
    // a row of another pair starts a new run.
    if (last && last->key() == key && last->begin + last->length == begin && end - last->begin < UINT32_MAX)
      last->length = static_cast<std::uint32_t>(end - last->begin);
    else
      runs_.push_back({key.first, begin, static_cast<std::uint32_t>(std::min<std::uint64_t>(end - begin, UINT32_MAX)),
                       key.second});
  }
  // Whether bytes were dropped is known only after the last row, so the runs are collected first
  // and thrown away here if their positions cannot be used.
  if (reader.dropped_invalid()) {
    runs_.clear();
    whole_ = detail::load_strokes_file(dir_name);
    return;
  }
  // rows_of searches by halving and needs the runs ordered by pair. The sort must be stable, since
  // several runs of one pair have to keep their file order.
  std::stable_sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.key() < b.key(); });
  file_ = std::make_unique<files::PieceReader>(path_);
  header_ = file_->read_at(0, static_cast<std::size_t>(header_end));
}

StrokesTable::StrokesTable(StrokesTable&&) noexcept = default;
StrokesTable::~StrokesTable() = default;

std::optional<StrokesTable::PairRows> StrokesTable::rows_of(const TrialKey& key) {
  PairRows rows;
  if (whole_) {
    const auto it = whole_->find(key);
    if (it == whole_->end()) return std::nullopt;
    rows.made_.emplace();
    // Each stroke is copied, so a caller that changes the strokes it receives does not alter the
    // ones held in whole_.
    for (const auto& s : it->second) rows.made_->push_back(std::make_shared<Stroke>(*s));
    return rows;
  }
  // The probe's zero position and length play no part, because the comparison looks at the pair
  // alone.
  auto [first, last] = std::equal_range(runs_.begin(), runs_.end(), Run{key.first, 0, 0, key.second},
                                        [](const Run& a, const Run& b) { return a.key() < b.key(); });
  if (first == last) return std::nullopt;
  rows.path_ = path_;
  // The header followed by the pair's runs forms a small table of its own. Only the last row of
  // the file can lack a line end, and file order puts it last here too, so no two rows run
  // together.
  rows.text_ = header_;
  for (auto r = first; r != last; ++r) rows.text_ += file_->read_at(r->begin, r->length);
  return rows;
}

// Works from this object's members alone. Strokes parsed from the text are new on each call, while
// those in made_ are the same objects every time.
std::vector<StrokePtr> StrokesTable::PairRows::strokes() const {
  if (made_) return *made_;
  csv::Reader reader(text_, path_);
  const StrokeColumns columns(reader.header());
  std::vector<StrokePtr> out;
  csv::Row row;
  while (reader.next(row)) out.push_back(std::make_shared<Stroke>(stroke_row(row, columns, path_).second));
  return out;
}

std::map<int, std::vector<Sample>> detail::load_traj_points(const std::string& filename) {
  std::map<int, std::vector<Sample>> out;
  csv::Reader reader = csv::Reader::from_file(filename, csv::Decoding::strict);
  // A file without a header gives an empty map, which stroke_points_of then reports as holding no
  // points.
  if (!reader.has_header()) return out;
  utils::validate_csv_format(filename, reader, {"stroke", "x", "y", "pressure", "time"});
  // Columns are resolved once and plain cells read directly; an unusual cell
  // goes through the general parsers, for their forms and messages.
  const auto& header = reader.header();
  const std::size_t stroke_col = *header.index_of("stroke");
  // The order here must match names below and the order in which a Sample is filled: x, y,
  // pressure, time.
  const std::size_t cols[4] = {*header.index_of("x"), *header.index_of("y"), *header.index_of("pressure"),
                               *header.index_of("time")};
  static constexpr std::string_view names[4] = {"x", "y", "pressure", "time"};
  std::vector<Sample>* points = nullptr;  // of the stroke of the row before
  int last_stroke = 0;
  csv::Row row;
  while (reader.next(row)) {
    const std::size_t n = row.line_num();
    const int stroke = whole_cell(row, stroke_col, "stroke", n, filename);
    double v[4];
    for (int i = 0; i < 4; ++i) {
      const auto cell = row.at(cols[i]);
      const auto parsed = cell ? numformat::parse_decimal(text::trim(*cell)) : std::nullopt;
      // A number outside the accepted range is also sent to parse_traj_value, not only a cell that
      // fails to parse.
      v[i] = parsed && trajectory::in_traj_range(*parsed) ? *parsed : trajectory::parse_traj_value(row, names[i], n, filename);
    }
    // The list is looked up again only when the stroke changes; map entries do not move, so the
    // pointer survives later insertions. Stroke numbers 1, 1, 2, 1 give stroke 1 three points. The
    // null test covers a first stroke numbered 0, which equals the starting last_stroke.
    if (!points || stroke != last_stroke) points = &out[stroke];
    last_stroke = stroke;
    points->push_back({v[0], v[1], v[2], v[3]});
  }
  return out;
}

std::optional<detail::StrokePoints> detail::load_stroke_points(const std::string& traj_filename,
                                                             const std::vector<StrokePtr>& trial_strokes,
                                                             std::vector<std::string>* problems,
                                                             const std::string& trial) {
  return stroke_points_of(load_traj_points(traj_filename), traj_filename, trial_strokes, problems, trial);
}

// Lays the points end to end in the order of trial_strokes, with one count per stroke to cut them
// apart again. Strokes 1, 2, 3 with 3, 0 and 2 points give five samples and the counts 3, 0, 2.
// Only a file without any point yields nothing; other mismatches are reported and the result is
// still returned.
std::optional<detail::StrokePoints> detail::stroke_points_of(std::map<int, std::vector<Sample>> points,
                                                           const std::string& traj_filename,
                                                           const std::vector<StrokePtr>& trial_strokes,
                                                           std::vector<std::string>* problems,
                                                           const std::string& trial) {
  if (points.empty()) {
    diag::out() << format("ERROR: No points in trajectory file {}. Trajectory not loaded.", traj_filename) << '\n';
    if (problems) problems->push_back(format("{}: {} holds no points", trial, traj_filename));
    return std::nullopt;
  }
  StrokePoints out;
  std::size_t total = 0;
  for (const auto& [stroke, pts] : points) total += pts.size();
  out.samples.reserve(total);
  std::set<int> listed;
  for (const auto& s : trial_strokes) {
    listed.insert(s->stroke_num);
    const auto it = points.find(s->stroke_num);
    // The count is added before the missing case is handled, so that a stroke without points still
    // holds its place as 0.
    out.counts.push_back(it == points.end() ? 0 : it->second.size());
    if (it == points.end()) {
      if (!s->on_paper) continue;
      diag::out() << format("WARNING: stroke #{} not found in {}", s->stroke_num, traj_filename) << '\n';
      if (problems)
        problems->push_back(format("{}: stroke {} on paper, listed in strokes.csv, has no points in {}", trial,
                                   s->stroke_num, traj_filename));
    } else {
      out.samples.insert(out.samples.end(), it->second.begin(), it->second.end());
    }
  }
  // Points that no listed stroke takes would be lost without a word.
  for (const auto& [stroke, pts] : points)
    if (!listed.count(stroke)) {
      const std::string what = format("{}: {} holds {} points of stroke {}, which strokes.csv does not list", trial,
                                      traj_filename, pts.size(), stroke);
      diag::out() << "ERROR: " << what << '\n';
      if (problems) problems->push_back(what);
    }
  return out;
}

}  // namespace glyphora::codedsession
