/*
 * Flattens the sub-trials of sessions into one of four tables, held column by column, and writes
 * them as delimited text with a JSON description beside it. The list of columns fixes an order
 * that the code filling the rows repeats by position, so the two must change together. Texts are
 * stored as codes into one list kept by the builder: entering a trial's texts changes the builder,
 * while writing its rows changes just the chunk, which lets the samples of several trials be
 * written in parallel. Printing looks the codes up in a list of ready cells, which has to be
 * extended first.
 */
#include "analysis/tidy.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "analysis/quality.hpp"
#include "codedsession/folder.hpp"
#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::analysis {

namespace {

// Stands for a missing number in a chunk; append_number prints it as an empty cell.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Type = TidyColumn::Type;

// Seconds to the microsecond and millimetres to the tenth of a micrometre:
// finer than any tablet, and free of the last bits of a subtraction.
constexpr int second_decimals = 6;
constexpr int mm_decimals = 4;

// These five open each table. RowWriter::ids and fill_samples write them by position, so a change
// of order here has to be made there too.
void add_ids(std::vector<TidyColumn>& c) {
  c.push_back({"block", Type::whole, "", "the session folder's place among the folders of the table, from 1"});
  c.push_back({"session", Type::text, "", "the session folder's name"});
  c.push_back({"participant", Type::text, "",
               "the participant's identifier from the session description; empty when not known"});
  c.push_back({"trial_id", Type::whole, "", "the trial's number in the session"});
  c.push_back(
      {"sub_trial_num", Type::whole, "", "the sub-trial's number within the trial (1 for a raw folder's proposal)"});
}

void add_character_ids(std::vector<TidyColumn>& c) {
  c.push_back({"char_num", Type::whole, "",
               "the character's number in the sub-trial, from 1; 0 for movement between characters"});
  c.push_back({"char", Type::text, "", "the letter the coder gave the character (from the response); empty when none"});
}

// The names are the same in each table that has them; the argument goes into the descriptions
// alone.
void add_times(std::vector<TidyColumn>& c, const std::string& of) {
  c.push_back({"t_start", Type::number, "s", "time of the first sample of the " + of + ", from the start of the trial",
               second_decimals});
  c.push_back({"t_end", Type::number, "s", "time of the last sample of the " + of, second_decimals});
  c.push_back({"duration", Type::number, "s", "t_end - t_start", second_decimals});
}

// The order is x_min, x_max, y_min, y_max, first in tablet units and then in millimetres, as
// RowWriter::bounds writes them.
void add_bounds(std::vector<TidyColumn>& c, const std::string& of, bool with_mm) {
  for (const char* b : {"x_min", "x_max", "y_min", "y_max"})
    c.push_back(
        {b, Type::number, "tablet units", std::string(b) + " of the " + of + "'s samples on paper; y grows upward"});
  // The millimetre columns exist for the whole table or not at all; a session without a scale
  // among others that have one leaves its cells empty.
  if (with_mm)
    for (const char* b : {"x_min", "x_max", "y_min", "y_max"})
      c.push_back({std::string(b) + "_mm", Type::number, "mm",
                   std::string(b) + " in millimetres; empty when the session gives no units", mm_decimals});
}

// RowWriter and fill_samples count the columns of each type separately, so within one type the
// order here must be the order in which cells are written.
std::vector<TidyColumn> columns_of(TidyTable table, bool with_mm, const std::vector<std::string>& pen) {
  std::vector<TidyColumn> c;
  add_ids(c);
  switch (table) {
    case TidyTable::trials:
      c.push_back({"target_id", Type::text, "", "the target's identifier"});
      c.push_back({"target", Type::text, "", "what was to be written"});
      c.push_back({"rc", Type::text, "", "the result code (OK, an error code, or empty)"});
      c.push_back({"response", Type::text, "", "the response the coder typed; empty when none"});
      c.push_back({"n_characters", Type::whole, "", "characters of the sub-trial"});
      c.push_back({"n_strokes", Type::whole, "", "strokes on paper"});
      c.push_back({"n_samples", Type::whole, "", "samples, on paper and in the air"});
      add_times(c, "sub-trial");
      add_bounds(c, "sub-trial", with_mm);
      break;
    case TidyTable::characters:
      add_character_ids(c);
      // A number and not a whole column, because the integers of a whole column have no missing
      // value while a number can be NaN; with 0 decimals it still prints as an integer.
      c.push_back({"extends", Type::number, "",
                   "the number of the character this one extends (a dot, a crossing); empty when none", 0});
      c.push_back({"n_strokes", Type::whole, "", "the character's strokes on paper"});
      c.push_back({"n_samples", Type::whole, "", "the samples of the character's strokes"});
      add_times(c, "character");
      add_bounds(c, "character", with_mm);
      break;
    case TidyTable::strokes:
      add_character_ids(c);
      c.push_back({"stroke", Type::whole, "", "the stroke's number in the sub-trial, from 1"});
      c.push_back({"on_paper", Type::whole, "", "1 for a stroke on paper, 0 for movement in the air"});
      c.push_back({"n_samples", Type::whole, "", "the stroke's samples"});
      add_times(c, "stroke");
      // Not add_bounds: the box of a stroke covers its samples in the air too, and the length
      // stands between the units and the millimetres.
      for (const char* b : {"x_min", "x_max", "y_min", "y_max"})
        c.push_back({b, Type::number, "tablet units", std::string(b) + " of the stroke's samples; y grows upward"});
      c.push_back({"length", Type::number, "tablet units", "the length of the stroke's path", 4});
      if (with_mm) {
        for (const char* b : {"x_min", "x_max", "y_min", "y_max", "length"})
          c.push_back({std::string(b) + "_mm", Type::number, "mm",
                       std::string(b) + " in millimetres; empty when the session gives no units", mm_decimals});
      }
      break;
    case TidyTable::samples:
      add_character_ids(c);
      c.push_back({"stroke", Type::whole, "", "the number of the sample's stroke in the sub-trial, from 1"});
      c.push_back({"on_paper", Type::whole, "", "1 when the sample's stroke is on paper, 0 in the air"});
      c.push_back({"sample_num", Type::whole, "", "the sample's number in the sub-trial, from 1, in time order"});
      c.push_back({"x", Type::number, "tablet units", "pen position across the tablet"});
      c.push_back({"y", Type::number, "tablet units", "pen position up the tablet (y grows upward)"});
      c.push_back({"pressure", Type::number, "tablet units", "pen pressure as the tablet gives it; 0 in the air"});
      c.push_back({"time", Type::number, "s", "time from the start of the trial"});
      if (with_mm) {
        c.push_back(
            {"x_mm", Type::number, "mm", "x in millimetres; empty when the session gives no units", mm_decimals});
        c.push_back(
            {"y_mm", Type::number, "mm", "y in millimetres; empty when the session gives no units", mm_decimals});
      }
      // The pen columns must stay last and all of type number: fill_samples finds the first of
      // them by counting back from the end and takes the rest as consecutive.
      for (const std::string& name : pen) {
        if (name == "azimuth")
          c.push_back({name, Type::number, "degree",
                       "the pen's direction over the tablet, clockwise from the y axis; empty where not recorded"});
        else if (name == "altitude")
          c.push_back({name, Type::number, "degree",
                       "the pen's angle above the tablet (90 upright); empty where not recorded"});
        else
          c.push_back({name, Type::number, "", "the pen's buttons held, one bit each; empty where not recorded"});
      }
      break;
  }
  return c;
}

// 50 units at 20 per millimetre give 2.5. Without a scale the result is NaN, and a NaN position
// stays NaN.
double mm(double v, std::optional<double> per) { return per ? v / *per : nan; }

// The bounds of the samples added so far. NaN in x0 marks a box without samples, and the first
// sample sets all four sides; a box that gets none therefore prints as empty cells.
struct Box {
  double x0 = nan, x1 = nan, y0 = nan, y1 = nan;
  void add(const coding::Sample& p) {
    if (std::isnan(x0)) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      return;
    }
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
};

// Appends a text to a cell as written: whole values without a point.
void append_number(std::string& out, double v, int decimals) {
  // NaN and infinities add nothing, which leaves the cell empty between its delimiters.
  if (!std::isfinite(v)) return;
  static constexpr double scales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= 0) {
    // A negative number of decimals skips the rounding. With 6 decimals 0.1234567 becomes
    // 123456.7, is rounded to 123457 and ends as 0.123457.
    const double scale = decimals < 10 ? scales[decimals] : std::pow(10.0, decimals);
    v = std::round(v * scale) / scale;
  }
  char buf[32];
  // 12.0 is written as 12 and negative zero as 0. The limit of 1e15 keeps the conversion to an
  // integer within range; larger values take the general form below.
  if (v == std::trunc(v) && std::abs(v) < 1e15) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    out.append(buf, r.ptr);
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v);  // the shortest text that reads back as v
  out.append(buf, r.ptr);
}

}  // namespace

std::string_view name(TidyTable table) {
  switch (table) {
    case TidyTable::samples:
      return "samples";
    case TidyTable::strokes:
      return "strokes";
    case TidyTable::characters:
      return "characters";
    case TidyTable::trials:
      return "trials";
  }
  return "";
}

// Compares with the exact names that name gives. A new table has to join this list too, or it
// cannot be found by its name.
std::optional<TidyTable> tidy_table_named(std::string_view n) {
  for (const TidyTable t : {TidyTable::samples, TidyTable::strokes, TidyTable::characters, TidyTable::trials})
    if (name(t) == n) return t;
  return std::nullopt;
}

// The path is made absolute and normal first, so that relative forms end in a real folder name. If
// that fails the path is empty, and as for a root folder the text given for the folder is returned
// instead.
std::string TidySession::name() const {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(files::fs_path(dir()), ec).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // "s01/" and "." name their folder too
  const std::string n = files::utf8_of(p.filename());
  return n.empty() ? dir() : n;
}

std::string TidySession::participant() const { return description() ? description()->participant.id : std::string(); }

// A scale known for one axis serves for both: with 20 units per millimetre given for x alone, y
// uses 20 as well. Only when neither is given is the result absent.
std::optional<double> TidySession::units_per_mm_x() const {
  const auto& d = description();
  if (!d) return std::nullopt;
  return d->units_per_mm_x ? d->units_per_mm_x : d->units_per_mm_y;
}

std::optional<double> TidySession::units_per_mm_y() const {
  const auto& d = description();
  if (!d) return std::nullopt;
  return d->units_per_mm_y ? d->units_per_mm_y : d->units_per_mm_x;
}

namespace {

// The pen columns of a raw folder: those its description lists, else those
// of its first trajectory file's header (every file of a session has the
// same columns).
std::vector<std::string> recorded_pen_columns(const std::string& dir,
                                              const std::optional<rawsession::SessionDescription>& description) {
  // The description wins even where the files have other columns; they are not opened then.
  if (description && !description->pen_columns.empty()) return description->pen_columns;
  std::vector<std::string> found;
  try {
    csv::Reader index =
        csv::Reader::from_file(files::join(dir, rawsession::trials_csv_filename), csv::Decoding::drop_invalid);
    csv::Row row;
    // One row of the index is enough, since it names the first trajectory file. An index without
    // rows gives no pen columns.
    if (!index.next(row)) return found;
    const auto name = row.get("traj_file_name");
    // A missing or not plain file name ends the search before it is joined to the folder.
    if (!name || !files::is_plain_file_name(*name)) return found;
    const std::string path = files::join(dir, std::string(*name));
    if (!files::is_regular_file(path)) return found;
    csv::Reader file = csv::Reader::from_file(path, csv::Decoding::drop_invalid);
    // Just the header is used here. The names keep the file's order; pen_columns_of puts them into
    // the common one.
    for (const std::string& column : file.fieldnames())
      if (std::find(trajectory::pen_column_names().begin(), trajectory::pen_column_names().end(), column) !=
          trajectory::pen_column_names().end())
        found.push_back(column);
  } catch (const std::exception&) {
    // The load that follows reports what is wrong with the folder.
  }
  return found;
}

}  // namespace

TidySession open_tidy_session(const std::string& dir, int block, sessions::ProposalChoice proposal) {
  TidySession s;
  s.block = block;
  s.source = sessions::SessionSource::open(dir, proposal);
  if (!s.coded()) s.pen_columns = recorded_pen_columns(dir, s.description());
  return s;
}

// The union over the sessions, each name once. The outer loop runs over the known names, so the
// order of the columns does not depend on that of the sessions: one session with altitude and
// another with azimuth give both columns, and each session leaves the other's cells empty.
std::vector<std::string> pen_columns_of(const std::vector<TidySession>& sessions) {
  std::vector<std::string> out;
  for (const std::string& name : trajectory::pen_column_names())
    for (const auto& s : sessions)
      if (std::find(s.pen_columns.begin(), s.pen_columns.end(), name) != s.pen_columns.end()) {
        out.push_back(name);
        break;
      }
  return out;
}

// The columns themselves stay, emptied, together with the memory they hold, so the chunk can be
// filled again without a new call of TidyBuilder::chunk.
void TidyChunk::clear() {
  rows = 0;
  for (auto& c : wholes) c.clear();
  for (auto& c : numbers) c.clear();
  for (auto& c : texts) c.clear();
}

void SamplingSummary::add(const std::vector<coding::Sample>& s) {
  samples += s.size();
  // Intervals come in long runs of one value: counted a run at a time.
  std::int64_t run_us = -1;
  std::uint64_t run = 0;
  // Intervals are taken within the samples of one call, so the step from one trial to the next is
  // not counted as one.
  for (std::size_t i = 1; i < s.size(); ++i) {
    const double dt = s[i].t - s[i - 1].t;
    if (!(dt > 0)) continue;  // a repeated or backward time says nothing of the rate
    ++intervals;
    // dt is above 0 here, so adding a half and cutting off rounds to the nearest microsecond:
    // 0.0075 s counts as 7500. An interval under half a microsecond counts as 0.
    const auto us = static_cast<std::int64_t>(dt * 1e6 + 0.5);
    // For 8000, 8000, 7000 the change at the third interval enters 2 under 8000 and starts a run
    // of 1. The initial -1 matches no interval, so the first one always starts a run.
    if (us != run_us) {
      if (run) interval_counts[run_us] += run;
      run_us = us;
      run = 0;
    }
    ++run;
  }
  // The last run has no change after it and would be lost without this.
  if (run) interval_counts[run_us] += run;
}

// Adds up counts instead of rates, so that the median and the mean afterwards are those of all
// intervals together.
void SamplingSummary::merge(const SamplingSummary& other) {
  samples += other.samples;
  intervals += other.intervals;
  for (const auto& [us, count] : other.interval_counts) interval_counts[us] += count;
}

// Intervals rounded to 0 microseconds can make the median 0, which must not be divided by. A
// median of 0.008 s gives 125 Hz.
std::optional<double> SamplingSummary::median_rate_hz() const {
  const auto median = median_interval(interval_counts);
  if (!median || *median <= 0) return std::nullopt;
  return 1 / *median;
}

std::optional<double> SamplingSummary::mean_rate_hz() const { return gap_free_rate_hz(interval_counts); }

TidyBuilder::TidyBuilder(TidyTable table, bool with_mm, bool sampling, const std::vector<std::string>& pen)
    : table_(table),
      with_mm_(with_mm),
      keep_sampling_(sampling),
      pen_(table == TidyTable::samples ? pen : std::vector<std::string>{}),
      columns_(columns_of(table, with_mm, pen_)) {
  // A slot is the column's place among those of its own type. For block, session, participant,
  // trial_id the slots are 0, 0, 1, 1: two whole and two text columns, each counted from 0. The
  // type's value is used as an index, so a further type needs a longer array.
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& c : columns_) slots_.push_back(counts[static_cast<int>(c.type)]++);
}

// Adds one empty vector per column in the order in which the slots were counted, so that a slot
// indexes the right vector of its type.
TidyChunk TidyBuilder::chunk() const {
  TidyChunk c;
  for (const auto& col : columns_) {
    if (col.type == Type::whole) c.wholes.emplace_back();
    if (col.type == Type::number) c.numbers.emplace_back();
    if (col.type == Type::text) c.texts.emplace_back();
  }
  return c;
}

// Must agree with the rows that fill writes, because samples are given their place by this number.
// They are counted over the strokes, which fill_samples walks too.
std::size_t TidyBuilder::rows_of(const codedsession::CodedTrial& trial) const {
  switch (table_) {
    case TidyTable::samples: {
      std::size_t n = 0;
      for (const auto& s : trial.strokes) n += s->trajectory.size();
      return n;
    }
    case TidyTable::strokes:
      return trial.strokes.size();
    case TidyTable::characters:
      return trial.characters.size();
    case TidyTable::trials:
      return 1;
  }
  return 0;
}

// Makes room for this many rows beyond those already in the chunk.
void TidyBuilder::reserve(TidyChunk& chunk, std::size_t rows) const {
  for (auto& c : chunk.wholes) c.reserve(c.size() + rows);
  for (auto& c : chunk.numbers) c.reserve(c.size() + rows);
  for (auto& c : chunk.texts) c.reserve(c.size() + rows);
}

// Each distinct text is kept once, and its code is its place in texts_. Texts are only appended
// here, so codes already written into chunks keep their meaning. This changes the builder and must
// not run on the worker threads of add_all.
std::uint32_t TidyBuilder::code(const std::string& text) {
  const auto [it, added] = codes_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.push_back(text);
  return it->second;
}

// The cells of a row of the trials, characters or strokes table, filled in
// the columns' order: each type's columns are walked in turn.
class TidyBuilder::RowWriter {
 public:
  RowWriter(const TidySession& session, const TrialCodes& codes, const codedsession::CodedTrial& trial, bool with_mm,
            TidyChunk& chunk)
      : session_(session),
        codes_(codes),
        trial_(trial),
        with_mm_(with_mm),
        chunk_(chunk),
        per_x_(session.units_per_mm_x()),
        per_y_(session.units_per_mm_y()) {}

  // Each call fills the next column of its own type. Whole, number and text cells may therefore be
  // mixed in any order, but those of one type must follow columns_of.
  void whole(std::int64_t v) { chunk_.wholes[w_++].push_back(v); }
  void number(double v) { chunk_.numbers[n_++].push_back(v); }
  void text(std::uint32_t v) { chunk_.texts[t_++].push_back(v); }
  // A new row: its identifying cells first.
  void ids() {
    // Starts again at the first column of each type. The row before must have filled every column,
    // or its cells would shift against those of other rows.
    w_ = n_ = t_ = 0;
    whole(session_.block);
    text(codes_.session);
    text(codes_.participant);
    whole(trial_.trial_id);
    whole(trial_.sub_trial_num);
  }
  // append_rows goes by this count and not by the length of the columns, so a row that is not
  // ended is not printed.
  void end_row() { ++chunk_.rows; }
  // Apart from box_mm because the strokes table has the length between the two.
  void box_units(const Box& b) {
    number(b.x0);
    number(b.x1);
    number(b.y0);
    number(b.y1);
  }
  // Each axis is divided by its own scale, since a tablet may have different units across and up.
  void box_mm(const Box& b) {
    number(mm(b.x0, per_x_));
    number(mm(b.x1, per_x_));
    number(mm(b.y0, per_y_));
    number(mm(b.y1, per_y_));
  }
  void bounds(const Box& b) {
    box_units(b);
    if (with_mm_) box_mm(b);
  }
  // First and last time and the duration; missing without samples.
  void times(std::span<const coding::Sample> first, std::span<const coding::Sample> last) {
    // The three cells are written even without samples, or the number columns would fall out of
    // step.
    if (first.empty() || last.empty()) {
      number(nan);
      number(nan);
      number(nan);
      return;
    }
    number(first.front().t);
    number(last.back().t);
    number(last.back().t - first.front().t);
  }

  const std::optional<double>& per_x() const { return per_x_; }
  const std::optional<double>& per_y() const { return per_y_; }

 private:
  // References to the caller's objects: a writer lives no longer than the call of fill that makes
  // it.
  const TidySession& session_;
  const TrialCodes& codes_;
  const codedsession::CodedTrial& trial_;
  bool with_mm_;
  TidyChunk& chunk_;
  std::size_t w_ = 0, n_ = 0, t_ = 0;

  const std::optional<double> per_x_, per_y_;
};

// Writes the rows of one sub-trial after those already in the chunk, without changing the builder.
// The codes must come from begin of this same builder for this same trial.
void TidyBuilder::fill(const TidySession& session, const codedsession::CodedTrial& trial, const TrialCodes& codes,
                       TidyChunk& chunk) const {
  if (table_ == TidyTable::samples) {
    // Samples get their space first and are then written in place; the resizing may move the
    // columns, so fill_samples takes its pointers afterwards.
    const std::size_t base = chunk.rows, count = rows_of(trial);
    for (auto& c : chunk.wholes) c.resize(base + count);
    for (auto& c : chunk.numbers) c.resize(base + count);
    for (auto& c : chunk.texts) c.resize(base + count);
    fill_samples(session, trial, codes, chunk, base);
    chunk.rows += count;
    return;
  }
  RowWriter row(session, codes, trial, with_mm_, chunk);
  if (table_ == TidyTable::trials) add_trial_row(trial, codes, row);
  if (table_ == TidyTable::characters) add_character_rows(trial, codes, row);
  if (table_ == TidyTable::strokes) add_stroke_rows(trial, codes, row);
}

// The one-trial path: the sampling summary and begin change the builder, so calls on one builder
// must not overlap.
void TidyBuilder::add(const TidySession& session, const codedsession::CodedTrial& trial, TidyChunk& chunk) {
  if (keep_sampling_) sampling_.add(trial.samples());
  fill(session, trial, begin(session, trial), chunk);
}

// The counts go out as characters, strokes, samples, in the order of their columns. Strokes and
// bounds take in ink alone, while the number of samples and the times cover movement in the air as
// well.
void TidyBuilder::add_trial_row(const codedsession::CodedTrial& trial, const TrialCodes& codes, RowWriter& row) const {
  row.ids();
  row.text(codes.target_id);
  row.text(codes.target);
  row.text(codes.rc);
  row.text(codes.response);
  row.whole(static_cast<std::int64_t>(trial.characters.size()));
  std::int64_t on_paper = 0;
  Box box;
  for (const auto& s : trial.strokes)
    if (s->on_paper && !s->trajectory.empty()) {
      ++on_paper;
      for (const auto& p : s->trajectory) box.add(p);
    }
  row.whole(on_paper);
  row.whole(static_cast<std::int64_t>(trial.samples().size()));
  // Given the same samples twice, times reads the first and the last of the whole sub-trial.
  row.times(trial.samples(), trial.samples());
  row.bounds(box);
  row.end_row();
}

// Writes one row per character, also for one without samples: its counts are 0 and its times and
// bounds are missing.
void TidyBuilder::add_character_rows(const codedsession::CodedTrial& trial, const TrialCodes& codes,
                                     RowWriter& row) const {
  for (const auto& c : trial.characters) {
    row.ids();
    row.whole(c->char_num);
    row.text(codes.letter(c->char_num));
    row.number(c->extends ? static_cast<double>(*c->extends) : nan);
    std::int64_t on_paper = 0, samples = 0;
    Box box;
    std::span<const coding::Sample> first, last;
    for (const auto& s : c->strokes) {
      samples += static_cast<std::int64_t>(s->trajectory.size());
      if (s->trajectory.empty()) continue;
      // Empty strokes were skipped above, so these end as the first and the last stroke with
      // samples. With strokes of 0, 12 and 9 samples the times run from the second stroke's start
      // to the third's end.
      if (first.empty()) first = s->trajectory;
      last = s->trajectory;
      // A stroke in the air counts towards the samples and the times of its character but not
      // towards its strokes or its box.
      if (!s->on_paper) continue;
      ++on_paper;
      for (const auto& p : s->trajectory) box.add(p);
    }
    row.whole(on_paper);
    row.whole(samples);
    row.times(first, last);
    row.bounds(box);
    row.end_row();
  }
}

void TidyBuilder::add_stroke_rows(const codedsession::CodedTrial& trial, const TrialCodes& codes, RowWriter& row) const {
  const std::optional<double> per_x = row.per_x(), per_y = row.per_y();
  for (const auto& s : trial.strokes) {
    row.ids();
    row.whole(s->char_num);
    row.text(codes.letter(s->char_num));
    row.whole(s->stroke_num);
    row.whole(s->on_paper ? 1 : 0);
    row.whole(static_cast<std::int64_t>(s->trajectory.size()));
    row.times(s->trajectory, s->trajectory);
    Box box;
    // A stroke without samples has a missing length, one with a single sample the length 0.
    double length = s->trajectory.empty() ? nan : 0.0, length_mm = length;
    for (std::size_t i = 0; i < s->trajectory.size(); ++i) {
      const auto& p = s->trajectory[i];
      box.add(p);
      if (i == 0) continue;
      const auto& q = s->trajectory[i - 1];
      length += std::hypot(p.x - q.x, p.y - q.y);
      // Converted step by step, because with different scales no single factor turns the length in
      // units into millimetres. A step of 30 and 40 units at 10 and 20 per millimetre is 50 units
      // long, but the root of 3² + 2², about 3.61 mm.
      if (per_x && per_y) length_mm += std::hypot((p.x - q.x) / *per_x, (p.y - q.y) / *per_y);
    }
    row.box_units(box);
    row.number(length);
    if (with_mm_) {
      row.box_mm(box);
      // Without a scale nothing was added to length_mm, and its 0 would read as a measured length.
      row.number(per_x && per_y ? length_mm : nan);
    }
    row.end_row();
  }
}

// Enters the texts that the rows of a sub-trial refer to and returns their codes, so that the rows
// can then be written without touching the builder's list. Must run before fill, and for one trial
// at a time.
TidyBuilder::TrialCodes TidyBuilder::begin(const TidySession& session, const codedsession::CodedTrial& trial) {
  TrialCodes c{code(session.name()), code(session.participant()), code(""), {}};
  for (const auto& ch : trial.characters) c.letters[ch->char_num] = code(ch->character.value_or(""));
  // Just the trials table has columns for these texts; for the others they would only lengthen the
  // list.
  if (table_ == TidyTable::trials) {
    c.target_id = code(trial.target_id.to_string());
    c.target = code(trial.stimulus.to_string());
    c.rc = code(trial.rc.to_string());
    c.response = code(trial.response);
  }
  return c;
}

void TidyBuilder::fill_samples(const TidySession& session, const codedsession::CodedTrial& trial,
                               const TrialCodes& codes, TidyChunk& chunk, std::size_t base) const {
  // Filled column by column through pointers: a sub-trial's samples are
  // many and alike.
  const std::size_t count = rows_of(trial);
  const std::optional<double> per_x = session.units_per_mm_x(), per_y = session.units_per_mm_y();
  // The numbers are slots within a type, in the order of columns_of for the samples table. A
  // column put in or moved there shifts them, and these have to follow.
  std::int64_t* const block = chunk.wholes[0].data() + base;
  std::int64_t* const trial_id = chunk.wholes[1].data() + base;
  std::int64_t* const sub_trial = chunk.wholes[2].data() + base;
  std::int64_t* const char_num = chunk.wholes[3].data() + base;
  std::int64_t* const stroke = chunk.wholes[4].data() + base;
  std::int64_t* const on_paper = chunk.wholes[5].data() + base;
  std::int64_t* const sample_num = chunk.wholes[6].data() + base;
  double* const x = chunk.numbers[0].data() + base;
  double* const y = chunk.numbers[1].data() + base;
  double* const pressure = chunk.numbers[2].data() + base;
  double* const time = chunk.numbers[3].data() + base;
  // Null where the table has no millimetre columns; slots 4 and 5 then belong to pen columns, if
  // there are any.
  double* const x_mm = with_mm_ ? chunk.numbers[4].data() + base : nullptr;
  double* const y_mm = with_mm_ ? chunk.numbers[5].data() + base : nullptr;
  std::uint32_t* const session_text = chunk.texts[0].data() + base;
  std::uint32_t* const participant_text = chunk.texts[1].data() + base;
  std::uint32_t* const letter_text = chunk.texts[2].data() + base;
  // Runs on across the strokes, so that sample_num counts within the sub-trial and each row meets
  // the pen value of the same place.
  std::size_t i = 0;
  for (const auto& s : trial.strokes) {
    const std::uint32_t l = codes.letter(s->char_num);
    for (const auto& p : s->trajectory) {
      char_num[i] = s->char_num;
      stroke[i] = s->stroke_num;
      on_paper[i] = s->on_paper ? 1 : 0;
      letter_text[i] = l;
      sample_num[i] = static_cast<std::int64_t>(i) + 1;
      x[i] = p.x;
      y[i] = p.y;
      pressure[i] = p.z;
      time[i] = p.t;
      if (x_mm) {
        x_mm[i] = mm(p.x, per_x);
        y_mm[i] = mm(p.y, per_y);
      }
      ++i;
    }
  }
  // The pen columns, after the others of their type: the trial's own
  // values, or missing.
  const std::size_t first_pen = pen_.empty() ? 0 : slots_[columns_.size() - pen_.size()];
  // The number columns before the pen's are x, y, pressure and time, and x_mm and y_mm where
  // present, so the first pen slot is 4 or 6.
  for (std::size_t c = 0; c < pen_.size(); ++c) {
    double* const out = chunk.numbers[first_pen + c].data() + base;
    const std::vector<double>* values = trial.pen ? trial.pen->column(pen_[c]) : nullptr;
    // Values are matched to samples by place alone. A column of another length cannot be matched,
    // so the whole sub-trial gets missing values.
    if (values && values->size() == count)
      std::copy(values->begin(), values->end(), out);
    else
      std::fill(out, out + count, std::numeric_limits<double>::quiet_NaN());
  }
  std::fill(block, block + count, session.block);
  std::fill(trial_id, trial_id + count, trial.trial_id);
  std::fill(sub_trial, sub_trial + count, trial.sub_trial_num);
  std::fill(session_text, session_text + count, codes.session);
  std::fill(participant_text, participant_text + count, codes.participant);
}

// Appends many sub-trials at once. The smaller tables go through add one trial after another, with
// room for all their rows made beforehand; samples are laid out first and then filled by several
// threads.
void TidyBuilder::add_all(const TidySession& session, const std::vector<codedsession::CodedTrialPtr>& trials,
                          TidyChunk& chunk) {
  if (table_ != TidyTable::samples) {
    std::size_t rows = 0;
    for (const auto& t : trials) rows += rows_of(*t);
    reserve(chunk, rows);
    for (const auto& t : trials) add(session, *t, chunk);
    return;
  }
  // Samples: each trial's rows have their place beforehand, so trials are
  // written side by side (taking fresh memory is most of the work).
  std::vector<std::size_t> base(trials.size() + 1, chunk.rows);
  std::vector<TrialCodes> codes;
  // With 100 rows in the chunk and trials of 50 and 70, base becomes 100, 150, 220. Codes and
  // sampling are settled in this loop because they change the builder, which the jobs below share.
  for (std::size_t i = 0; i < trials.size(); ++i) {
    base[i + 1] = base[i] + rows_of(*trials[i]);
    codes.push_back(begin(session, *trials[i]));
    if (keep_sampling_) sampling_.add(trials[i]->samples());
  }
  // All resizing must be over before the first job starts, since it may move the memory they write
  // to. After it each job writes to the rows of its own trials alone.
  for (auto& c : chunk.wholes) c.resize(base.back());
  for (auto& c : chunk.numbers) c.resize(base.back());
  for (auto& c : chunk.texts) c.resize(base.back());
  tasks::Pool pool;
  // Four jobs per worker, so that a stretch of long trials holds up a smaller share of the work.
  const std::size_t jobs = std::max<std::size_t>(1, pool.workers()) * 4;
  std::vector<std::future<void>> done;
  for (std::size_t j = 0; j < jobs; ++j)
    done.push_back(pool.submit([&, j] {
      // The bounds of neighbouring jobs meet, so each trial is taken once: 10 trials in 4 jobs
      // give 0 to 2, 2 to 5, 5 to 7 and 7 to 10, the end left out. With fewer trials than jobs
      // some ranges are empty.
      for (std::size_t i = j * trials.size() / jobs; i < (j + 1) * trials.size() / jobs; ++i)
        fill_samples(session, *trials[i], codes[i], chunk, base[i]);
    }));
  // Waits for each job and passes on its exception. The rows are counted after this, once all of
  // them are written.
  for (auto& d : done) d.get();
  chunk.rows = base.back();
}

void for_each_sub_trial(const TidySession& session,
                        const std::function<void(const codedsession::CodedTrialPtr&)>& each) {
  // A sub-trial without samples has no row in any table.
  session.source.for_each([&](const codedsession::CodedTrialPtr& t) {
    // Without this test the trials table would have a row for it, as rows_of gives 1 there
    // whatever the samples.
    if (!t->samples().empty()) each(t);
  });
}

namespace {

// Quotes a text that holds the delimiter, a quote or a line break, and doubles the quotes inside:
// a"b is written as "a""b". Other texts go out unchanged.
void append_text(std::string& out, std::string_view text, char delimiter) {
  if (text.find_first_of(std::string{delimiter, '"', '\n', '\r'}) == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void append_header(std::string& out, const TidyBuilder& builder, char delimiter) {
  const auto& columns = builder.columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) out += delimiter;
    append_text(out, columns[c].name, delimiter);
  }
  out += '\n';
}

// Keeps cells[i] as the finished form of text i, so that a text is quoted once and not for every
// row. Only texts added since the last call are appended. The list must stay with one builder and
// one delimiter.
void extend_cells(const TidyBuilder& builder, char delimiter, std::vector<std::string>& cells) {
  const auto& texts = builder.texts();
  while (cells.size() < texts.size()) {
    cells.emplace_back();
    // The new cell is already in the list, so its text is at the size less one.
    append_text(cells.back(), texts[cells.size() - 1], delimiter);
  }
}

// Turns the columns back into lines. cells must reach every code in the chunk, so extend_cells has
// to be called after the last trial was added and before this.
void append_rows(std::string& out, const TidyBuilder& builder, const TidyChunk& chunk, char delimiter,
                 const std::vector<std::string>& cells) {
  // A column's data with its type erased; the type tells which pointer to cast back to. Found once
  // per chunk, so the rows need no lookup of slots, and valid as long as the chunk is not changed.
  struct Column {
    Type type;
    const void* data;
    int decimals;
  };
  std::vector<Column> columns;
  for (std::size_t c = 0; c < builder.columns().size(); ++c) {
    const TidyColumn& col = builder.columns()[c];
    const std::size_t slot = builder.slot(c);
    const void* data = col.type == Type::whole    ? static_cast<const void*>(chunk.wholes[slot].data())
                       : col.type == Type::number ? static_cast<const void*>(chunk.numbers[slot].data())
                                                  : static_cast<const void*>(chunk.texts[slot].data());
    columns.push_back({col.type, data, col.decimals});
  }
  char buf[64];
  for (std::size_t r = 0; r < chunk.rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += delimiter;
      const Column& col = columns[c];
      switch (col.type) {
        case Type::whole: {
          const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<const std::int64_t*>(col.data)[r]);
          out.append(buf, res.ptr);
          break;
        }
        case Type::number:
          append_number(out, static_cast<const double*>(col.data)[r], col.decimals);
          break;
        case Type::text:
          // Already quoted by extend_cells where needed.
          out += cells[static_cast<const std::uint32_t*>(col.data)[r]];
          break;
      }
    }
    out += '\n';
  }
}

namespace {

// A name as JSON text: bytes that are not UTF-8 (a folder named in another
// encoding) are written as \xNN, and the sidecar says so.
std::string json_text(const std::string& s, bool& escaped) {
  std::string out;
  std::string_view rest = s;
  // Each pass copies the valid part, writes one bad byte as text and goes on after it: a name
  // ending in the single byte E9 ends in \xE9. The flag is set but never cleared, so one flag can
  // serve for several names.
  while (const auto bad = text::first_invalid_utf8(rest)) {
    out.append(rest.substr(0, *bad));
    static const char hex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(rest[*bad]);
    out += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
    rest.remove_prefix(*bad + 1);
    escaped = true;
  }
  out.append(rest);
  return out;
}

}  // namespace

// Describes a written table for its readers: columns, sampling rates, sessions and the command.
// The ordered JSON type keeps the keys in the order in which they are set here.
std::string sidecar_text(const TidyBuilder& builder, const std::vector<TidySession>& sessions, std::uint64_t rows,
                         const std::string& table_file, const std::string& command,
                         std::optional<std::uint64_t> table_bytes) {
  using nlohmann::ordered_json;
  ordered_json doc;
  doc["table"] = std::string(name(builder.table()));
  bool escaped = false;
  doc["file"] = json_text(table_file, escaped);
  doc["rows"] = rows;
  // With the rows, the table's size lets a reader tell its own table from
  // another left beside it.
  if (table_bytes) doc["bytes"] = *table_bytes;
  ordered_json columns = ordered_json::array();
  for (const auto& c : builder.columns()) {
    ordered_json col;
    col["name"] = c.name;
    col["type"] = c.type == Type::whole ? "integer" : c.type == Type::number ? "number" : "text";
    col["unit"] = c.unit;
    col["description"] = c.meaning;
    columns.push_back(std::move(col));
  }
  doc["columns"] = std::move(columns);
  // A rate that cannot be given is written as null, not as 0.
  auto rate = [](std::optional<double> hz) {
    return hz ? ordered_json(numformat::round_to(*hz, 3)) : ordered_json(nullptr);
  };
  doc["sampling_rate_hz"] = {{"median", rate(builder.sampling().median_rate_hz())},
                             {"mean", rate(builder.sampling().mean_rate_hz())}};
  ordered_json list = ordered_json::array();
  for (const auto& s : sessions) {
    ordered_json one;
    one["block"] = s.block;
    one["folder"] = json_text(s.dir(), escaped);
    one["name"] = json_text(s.name(), escaped);
    one["kind"] = s.coded() ? "coded" : "raw";
    // A raw folder's strokes and characters come from a proposal and not from a coder, so the
    // proposal is named.
    one["segmentation"] =
        s.coded() ? std::string("coded") : std::string(coding::name(s.source.proposal().proposal)) + " proposal";
    auto optional = [](std::optional<double> v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
    // Measures that the description lacks become null one by one. Without a description
    // participant and device are null as a whole, and recorded_by is left out.
    if (s.description()) {
      const auto& d = *s.description();
      one["participant"] = {{"id", d.participant.id},
                            {"group", d.participant.group},
                            {"age", d.participant.age},
                            {"handedness", d.participant.handedness}};
      one["device"] = {{"name", d.tablet_name},
                       {"width_mm", optional(d.tablet_width_mm)},
                       {"height_mm", optional(d.tablet_height_mm)},
                       {"units_per_mm_x", optional(d.units_per_mm_x)},
                       {"units_per_mm_y", optional(d.units_per_mm_y)},
                       {"pressure_min", optional(d.pressure_min)},
                       {"pressure_max", optional(d.pressure_max)}};
      one["recorded_by"] = d.program;
    } else {
      one["participant"] = nullptr;
      one["device"] = nullptr;
    }
    list.push_back(std::move(one));
  }
  doc["sessions"] = std::move(list);
  doc["program"] = "glyphora " + version_text();
  doc["command"] = json_text(command, escaped);
  // Must come after the last call of json_text, as any of them may set the flag.
  if (escaped) doc["names_escaped"] = "bytes of names that are not UTF-8 are written as \\xNN";
  // dump throws on text that is not UTF-8, which is why folder names, the table's file and the
  // command went through json_text.
  return doc.dump(2) + "\n";
}

}  // namespace glyphora::analysis
