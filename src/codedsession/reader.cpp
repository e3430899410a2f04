// Loading coded sessions for analysis, and rebuilding their tables.

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>

#include "common/trajectory.hpp"
#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "codedsession/measure_generators.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/writer.hpp"
#include "codedsession/reader.hpp"
#include "codedsession/character_measures.hpp"

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

namespace {

enum class ColumnType { whole, decimal, text };

Value typed(const std::string& cell, ColumnType type) {
  if (cell.empty()) return Value();
  const std::string_view trimmed = text::trim(cell);
  switch (type) {
    case ColumnType::whole: return Value(*numformat::parse_whole(trimmed));
    case ColumnType::decimal: return Value(*numformat::parse_decimal(trimmed));
    case ColumnType::text: break;
  }
  return Value(cell);
}

// A coded index's trajectory name: a regular file inside the folder, and
// never one of the folder's own tables.
void check_coded_traj_file_name(const std::string& dir, const std::string& name, std::string_view location) {
  trajectory::check_traj_file_name(dir, name, location);
  if (is_coded_table_name(name))
    throw InvalidValue(
        format("Invalid parameter traj_file_name {}: \"{}\" is one of the folder's own tables", location, name));
}

std::string file_name_of(const std::string& path) { return files::utf8_of(files::fs_path(path).filename()); }

}  // namespace

namespace {

// The narrowest type that the column's cells so far and `cell` read as.
ColumnType widened(ColumnType type, std::string_view cell) {
  if (type == ColumnType::text || cell.empty()) return type;
  const std::string_view trimmed = text::trim(cell);
  if (type == ColumnType::whole && numformat::parse_whole(trimmed)) return type;
  if (numformat::parse_decimal(trimmed)) return ColumnType::decimal;
  return ColumnType::text;
}

// One index row as a record, its columns typed (`number`: its place among the rows).
Record index_record(const csv::Row& row, const std::vector<std::string>& names, const std::vector<ColumnType>& types,
                    std::size_t number, const std::string& short_name) {
  const auto& cells = row.cells();
  Record rec;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string cell = c < cells.size() ? cells[c] : std::string();
    const std::string& name = names[c];
    if (name == "response") {
      std::string r = cell;
      if (r.size() >= 2 && r.compare(r.size() - 2, 2, ".0") == 0) r.resize(r.size() - 2);
      rec.set(name, std::move(r));
    } else if (name == "sound_file_length" && cell.empty()) {
      rec.set(name, 0LL);
    } else {
      rec.set(name, typed(cell, types[c]));
    }
  }
  const std::string loc = format("line {:} in {:}", number + 2, short_name);
  for (const char* key : {"trial_id", "sub_trial_num"}) {
    const Value& v = rec.get(key);
    const long long n = v.is_int()      ? *utils::parse_int(key, v.as_int(), loc)
                        : v.is_double() ? *utils::parse_int(key, v.as_double(), loc)
                        : v.is_text()   ? *utils::parse_int(key, v.as_text(), loc)
                                        : *utils::parse_int(key, "", loc);
    // Sub-trial numbers are kept in an int: refuse what would wrap.
    rec.set(key, std::string_view(key) == "sub_trial_num" ? static_cast<long long>(utils::to_int(key, n, loc)) : n);
  }
  return rec;
}

}  // namespace

void detail::for_each_index_record(const std::string& dir_name, const std::function<void(Record&&)>& each) {
  const std::string path = trial_index_filename(dir_name);
  const std::string short_name = file_name_of(path);
  // Read through three times, never held whole: a column's type is that of
  // all its cells, and every row is checked before the first is given.
  std::vector<std::string> names;
  std::vector<ColumnType> types;
  csv::Row row;
  {
    auto committed = stream_committed_table(path, csv::Decoding::strict);
    if (!committed) return;
    csv::Reader& reader = *committed;
    names = reader.fieldnames();
    std::string missing;
    for (const char* required : {"trial_id", "sub_trial_num", "response"})
      if (std::find(names.begin(), names.end(), required) == names.end())
        missing += (missing.empty() ? "" : ", ") + std::string(required);
    if (!missing.empty())
      throw InvalidValue(format("Invalid format for {}: the file does not contain the field/s {}", path, missing));
    types.assign(names.size(), ColumnType::whole);
    while (reader.next(row))
      for (std::size_t c = 0; c < names.size() && c < row.cells().size(); ++c)
        types[c] = widened(types[c], row.cells()[c]);
  }
  for (const bool giving : {false, true}) {
    auto committed = stream_committed_table(path, csv::Decoding::strict);
    if (!committed) return;  // gone meanwhile
    for (std::size_t i = 0; committed->next(row); ++i) {
      Record rec = index_record(row, names, types, i, short_name);
      if (giving) each(std::move(rec));
    }
  }
}

std::vector<Record> detail::load_trials_index(const std::string& dir_name) {
  std::vector<Record> out;
  for_each_index_record(dir_name, [&](Record&& r) { out.push_back(std::move(r)); });
  return out;
}

CodedDataset load_experiment(const std::string& dir_name, const std::optional<std::vector<int>>& block_nums,
                             const TrialIndexFilter& trial_index_filter) {
  return load_experiment(std::vector<std::string>{dir_name}, block_nums, trial_index_filter, false);
}

CodedDataset load_experiment(const std::vector<std::string>& dir_names, const std::optional<std::vector<int>>& block_nums,
                             const TrialIndexFilter& trial_index_filter) {
  return load_experiment(dir_names, block_nums, trial_index_filter, true);
}

namespace {

long long whole(std::string_view cell, std::string_view column, const csv::Row& row, const std::string& file) {
  return *utils::parse_int(column, std::string(text::trim(cell)), format("line {} in {}", row.line_num(), file));
}

}  // namespace

std::map<TrialKey, std::map<int, int>> load_extends(const std::string& dir) {
  std::map<TrialKey, std::map<int, int>> out;
  const std::string path = files::join(dir, characters_file_name);
  if (!files::is_regular_file(path)) return out;
  csv::Reader reader = csv::Reader::stream_file(path, csv::Decoding::drop_invalid);
  csv::Row row;
  while (reader.next(row)) {
    const auto extends = row.get("extends");
    if (!extends || text::trim(*extends).empty()) continue;
    const auto trial = row.get("trial_id"), sub = row.get("sub_trial_num"), number = row.get("char_num");
    if (!trial || !sub || !number) continue;
    out[{whole(*trial, "trial_id", row, path), static_cast<int>(whole(*sub, "sub_trial_num", row, path))}]
       [static_cast<int>(whole(*number, "char_num", row, path))] =
        static_cast<int>(whole(*extends, "extends", row, path));
  }
  return out;
}

namespace {

// One index row on its way: its trajectory file read and parsed ahead on
// the pool, everything else done in index order.
struct RowOnItsWay {
  Record row;
  long long trial_id = 0;
  int sub = 0;
  bool has_strokes = false;  // strokes.csv has rows for it
  std::string traj_name;
  std::exception_ptr refused;  // its file name was refused
  // Made on the pool: the strokes of its rows in strokes.csv, and the file's
  // points for them, with the console lines and problems that gave, which
  // are told in index order.
  struct Read {
    std::vector<StrokePtr> strokes;
    std::optional<detail::StrokePoints> points;
    std::vector<std::string> problems;
    std::string lines;
  };
  std::future<Read> read;
};

// The sub-trial of a row whose file has been read, handed to `each`.
void finish_row(const std::string& dir, std::optional<int> block, RowOnItsWay& r,
                const std::map<TrialKey, std::map<int, int>>& extends, const std::function<void(CodedTrialPtr)>& each,
                std::vector<std::string>& problems) {
  if (r.refused) std::rethrow_exception(r.refused);
  if (!r.has_strokes) {
    diag::out() << format("ERROR: Invalid data in {}: no strokes for trial #{} (sub-trial={})", dir, r.trial_id, r.sub)
                << '\n';
    problems.push_back(format("{}: trial {} (sub-trial {}) has no rows in strokes.csv", dir, r.trial_id, r.sub));
    return;
  }
  RowOnItsWay::Read read = r.read.get();
  diag::out() << read.lines;
  problems.insert(problems.end(), read.problems.begin(), read.problems.end());
  auto& points = read.points;
  if (!points) return;
  const Record& row = r.row;
  const Value& rc = row.get("rc");
  const bool rc_ok = rc.is_text() && rc.as_text() == "OK";
  const std::string response = row.get("response").as_text();
  auto trial = std::make_shared<CodedTrial>(block, r.trial_id, r.sub, row.get("target_id"), row.get("target"),
                                            row.get("time_in_session"), rc, response, row.get("sound_file_length"),
                                            row.get("traj_file_name"), row.get("time_in_day"), row.get("date"),
                                            std::vector<CharacterPtr>{}, std::move(read.strokes));
  trial->set_points(std::move(points->samples), points->counts);
  trial->characters = create_characters(trial->strokes, r.trial_id, row.get("target_id"), rc_ok, std::nullopt);
  if (const auto own = extends.find({r.trial_id, r.sub}); own != extends.end())
    for (auto& ch : trial->characters)
      if (const auto e = own->second.find(ch->char_num); e != own->second.end()) ch->extends = e->second;
  update_response_characters(trial->characters, response, r.trial_id, row.get("target_id"), rc_ok);
  each(std::move(trial));
}

}  // namespace

void for_each_trial(const std::string& dir, std::optional<int> block, const TrialIndexFilter& trial_index_filter,
                    const std::function<void(CodedTrialPtr)>& each, std::vector<std::string>& problems) {
  // Every table is read through and checked before the first sub-trial is
  // given; then only what the sub-trials in flight need is held.
  // The other tables are read once the index has been checked, so that its
  // faults are named first.
  std::optional<StrokesTable> strokes;
  // Which character extends which: a letter of the response goes to each
  // character that extends none, and one that extends another takes its letter.
  std::map<TrialKey, std::map<int, int>> extends;
  auto read_tables = [&] {
    strokes.emplace(dir);
    extends = load_extends(dir);
  };
  // Files are read a few per worker ahead; the sub-trials reach `each` in
  // index order, and a caller that keeps none holds only those in flight.
  tasks::Pool pool;
  tasks::Grouped<RowOnItsWay::Read> reads(pool, 4);
  const std::size_t ahead = 4 * std::max<std::size_t>(1, pool.workers());
  std::deque<RowOnItsWay> on_the_way;
  std::size_t given = 0;
  std::size_t i = 0;
  detail::for_each_index_record(dir, [&](Record&& row) {
    const std::size_t line = 2 + i++;
    if (!strokes) {
      std::string missing;
      for (const auto& col : trials_index_cols)
        if (!row.contains(col)) missing += (missing.empty() ? "" : ", ") + col;
      if (!missing.empty())
        throw InvalidValue(format("Invalid format for {}: the file does not contain the field/s {}",
                                  trial_index_filename(dir), missing));
      read_tables();
    }
    if (trial_index_filter && !trial_index_filter(row)) return;
    RowOnItsWay& r = on_the_way.emplace_back();
    r.trial_id = row.get("trial_id").as_int();
    r.sub = static_cast<int>(row.get("sub_trial_num").as_int());
    auto rows = strokes->rows_of({r.trial_id, r.sub});
    r.has_strokes = rows.has_value();
    if (rows) {
      r.traj_name = row.get("traj_file_name").to_string();
      try {
        check_coded_traj_file_name(dir, r.traj_name, format("in line {} in {}", line, trial_index_filename(dir)));
      } catch (...) {
        r.refused = std::current_exception();  // raised in its turn; no file is read past it
      }
      if (!r.refused)
        r.read = reads.add([path = files::join(dir, r.traj_name), rows = std::move(*rows),
                              trial = format("trial {} (sub-trial {})", r.trial_id, r.sub)] {
          RowOnItsWay::Read read;
          read.strokes = rows.strokes();
          const diag::Capture lines;
          read.points = stroke_points_of(load_traj_points(path), path, read.strokes, &read.problems, trial);
          read.lines = lines.text();
          return read;
        });
    }
    r.row = std::move(row);
    const bool stop = static_cast<bool>(r.refused);
    if (stop) reads.send();
    while (on_the_way.size() > (stop ? 0 : ahead)) {
      finish_row(dir, block, on_the_way.front(), extends, each, problems);
      on_the_way.pop_front();
      tasks::give_back_free_memory(given);
    }
  });
  reads.send();
  for (; !on_the_way.empty(); on_the_way.pop_front()) finish_row(dir, block, on_the_way.front(), extends, each, problems);
  if (!strokes) read_tables();  // an index without rows: the tables are still checked
}

void refuse_inconsistent(const std::string& dir, const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  throw InvalidValue(format("The coded folder {} is inconsistent ({} problem{}), first: {}", dir, problems.size(),
                            problems.size() == 1 ? "" : "s", problems.front()));
}

namespace {

// Every sub-trial that loads. What does not is refused folder by folder
// (`refuse`: a sub-trial that cannot be read would otherwise be left out of
// every table and figure without a word), or kept in the dataset's
// inconsistencies for the caller.
CodedDataset load_folders(const std::vector<std::string>& dir_names, const std::optional<std::vector<int>>& block_nums,
                          const TrialIndexFilter& trial_index_filter, bool as_list, bool refuse) {
  if (block_nums && block_nums->size() != dir_names.size())
    throw InvalidValue(format("{} block numbers were given for {} folders", block_nums->size(), dir_names.size()));
  CodedDataset dataset;
  for (std::size_t b = 0; b < dir_names.size(); ++b) {
    std::optional<int> block;
    if (block_nums)
      block = (*block_nums)[b];
    else if (as_list)
      block = static_cast<int>(b) + 1;
    std::vector<std::string> problems;
    for_each_trial(dir_names[b], block, trial_index_filter, [&](CodedTrialPtr t) { dataset.append(std::move(t)); },
                   problems);
    if (refuse) refuse_inconsistent(dir_names[b], problems);
    dataset.inconsistencies.insert(dataset.inconsistencies.end(), problems.begin(), problems.end());
  }
  return dataset;
}

}  // namespace

CodedDataset load_experiment(const std::vector<std::string>& dir_names, const std::optional<std::vector<int>>& block_nums,
                             const TrialIndexFilter& trial_index_filter, bool as_list) {
  return load_folders(dir_names, block_nums, trial_index_filter, as_list, true);
}

namespace {
bool is_ok(const Value& rc) { return rc.is_text() && rc.as_text() == "OK"; }
}  // namespace

void save_characters_file(const std::string& session_dir) {
  // The table is rewritten whole: a save cut short must not be rolled back over it later.
  recover_interrupted_save(session_dir);
  // A trial at a time: only the table's text is held.
  const auto generators = default_value_generators();
  const std::vector<std::string> columns = detail::char_level_columns(generators);
  std::string content;
  csv::append_row(content, columns, utils::newline());
  std::vector<std::string> problems;
  std::exception_ptr failed;  // a measure that fails; the files' disagreement is told first
  for_each_trial(
      session_dir, std::nullopt, [](const Record& r) { return is_ok(r.get("rc")); },
      [&](CodedTrialPtr t) {
        if (failed || !is_ok(t->rc)) return;
        try {
          detail::append_char_rows(content, columns, *t, generators, nullptr);
        } catch (...) {
          failed = std::current_exception();
        }
      },
      problems);
  // A table rewritten from files that disagree would drop what they disagree on.
  if (!problems.empty())
    throw Error(format("Not rewriting {}: the folder's files disagree ({} problem{}), first: {}",
                       files::join(session_dir, characters_file_name), problems.size(),
                       problems.size() == 1 ? "" : "s", problems.front()));
  if (failed) std::rethrow_exception(failed);
  files::replace_file(files::join(session_dir, characters_file_name), content);
}

std::vector<Record> compute_strokes_from_trajectory(const std::string& traj_fn, long long trial_id,
                                                    int sub_trial_num) {
  csv::Reader reader = csv::Reader::from_file(traj_fn, csv::Decoding::strict);
  utils::validate_csv_format(traj_fn, reader, {"stroke", "char_num", "pen_down"});
  std::vector<Record> out;
  std::vector<std::array<std::string, 3>> seen;
  csv::Row row;
  while (reader.next(row)) {
    const auto stroke = row.get("stroke"), char_num = row.get("char_num"), pen_down = row.get("pen_down");
    if (!stroke || !char_num || !pen_down || stroke->empty() || char_num->empty() || pen_down->empty()) continue;
    std::array<std::string, 3> key{std::string(*stroke), std::string(*char_num), std::string(*pen_down)};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    const std::string loc = format("line {:} in {:}", row.line_num(), traj_fn);
    Record r;
    r.set("stroke", *utils::parse_int("stroke", stroke, loc));
    r.set("char_num", *utils::parse_int("char_num", char_num, loc));
    r.set("on_paper", *utils::parse_int("pen_down", pen_down, loc));
    r.set("trial_id", trial_id);
    r.set("sub_trial_num", sub_trial_num);
    out.push_back(std::move(r));
  }
  return out;
}

void recreate_stroke_file(const std::string& session_dir) {
  const std::vector<Record> rows = load_trials_index(session_dir);
  std::string content;
  csv::append_row(content, strokes_cols, utils::newline());
  std::vector<std::string> cells(strokes_cols.size());
  for (const Record& row : rows) {
    const long long trial_id = row.get("trial_id").as_int();
    const int sub = static_cast<int>(row.get("sub_trial_num").as_int());
    const std::string name = row.get("traj_file_name").to_string();
    const std::string location =
        format("for trial #{} (sub-trial={}) in {}", trial_id, sub, trial_index_filename(session_dir));
    check_coded_traj_file_name(session_dir, name, location);
    const std::string path = files::join(session_dir, name);
    if (!files::is_regular_file(path))
      throw Error(format("ERROR: Trajectory file {} not found for trial #{} (sub-trial={})", path, trial_id, sub));
    const std::vector<Record> strokes = compute_strokes_from_trajectory(path, trial_id, sub);
    // A table without the trial would lose its strokes when put in place.
    if (strokes.empty())
      throw Error(format("Not writing {}: {} holds no points (trial #{}, sub-trial {})",
                         files::join(session_dir, rebuilt_strokes_file_name), path, trial_id, sub));
    for (const Record& s : strokes) {
      for (std::size_t i = 0; i < strokes_cols.size(); ++i) cells[i] = s.get(strokes_cols[i]).to_string();
      csv::append_row(content, cells, utils::newline());
    }
  }
  files::replace_file(files::join(session_dir, rebuilt_strokes_file_name), content);
}

}  // namespace glyphora::codedsession
