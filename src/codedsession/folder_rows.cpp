// Writing a coded folder at the cost of what changes.
//
// A save appends whole rows to the tables (the index last, as its commit)
// under a journal that records the tables' sizes before it; a deletion cuts
// the tables back when the rows are their last ones, which is what the
// coding window and resuming do, and rewrites them only for an earlier
// sub-trial. The writer's handle keeps the folder's rows, checked against the
// tables' stamps before every use, which spares reading the tables at every
// save.

#include <array>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <sstream>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"

namespace fs = std::filesystem;

namespace glyphora::codedsession {

const std::string save_journal_file_name{files::save_journal_name};

namespace {

constexpr std::size_t index_table = 0, strokes_table = 1, characters_table = 2;
const std::array<std::string, 3> table_names = {std::string(index_file_name), std::string(strokes_file_name),
                                                 std::string(characters_file_name)};

std::optional<std::size_t> table_number(std::string_view name) {
  for (std::size_t i = 0; i < table_names.size(); ++i)
    if (table_names[i] == name) return i;
  return std::nullopt;
}

// --- the journal ----------------------------------------------------------------------------

// What a save in progress found: each table's size before it (absent: no
// file) and the trajectory file it writes.
struct Journal {
  std::array<std::optional<std::uint64_t>, 3> base;
  // What it writes: one file for a save, each of a group's.
  std::vector<std::string> trajectories;
};

const std::string journal_title = "glyphora save journal 1";

std::string journal_text(const Journal& j) {
  std::string out = journal_title + "\n";
  for (std::size_t i = 0; i < table_names.size(); ++i)
    out += table_names[i] + " " + (j.base[i] ? std::to_string(*j.base[i]) : std::string("absent")) + "\n";
  for (const std::string& name : j.trajectories) out += "trajectory " + name + "\n";
  return out + "end\n";
}

// The journal of a save that has not finished. It is written whole by one
// rename, so anything else in its place is not ours to act on: absent.
std::optional<Journal> read_journal(const std::string& dir) {
  const std::string path = files::join(dir, save_journal_file_name);
  if (!files::is_regular_file(path)) return std::nullopt;
  std::string text;
  try {
    text = files::read_file(path);
  } catch (const Error&) {
    return std::nullopt;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != journal_title) return std::nullopt;
  Journal j;
  for (std::size_t i = 0; i < table_names.size(); ++i) {
    if (!std::getline(in, line) || line.rfind(table_names[i] + " ", 0) != 0) return std::nullopt;
    const std::string value = line.substr(table_names[i].size() + 1);
    if (value != "absent") {
      const auto size = numformat::parse_whole(value);
      if (!size || *size < 0) return std::nullopt;
      j.base[i] = static_cast<std::uint64_t>(*size);
    }
  }
  while (std::getline(in, line) && line.rfind("trajectory ", 0) == 0) j.trajectories.push_back(line.substr(11));
  if (j.trajectories.empty() || line != "end") return std::nullopt;
  return j;
}

// --- the rows of a folder's tables -----------------------------------------------------------

struct TableRow {
  long long trial_id = 0;
  std::optional<std::string> sub_cell;  // read only when the trial matches, as a rewrite would
  std::size_t line = 0;
  std::uint64_t begin = 0, end = 0;  // bytes of the row, with the blank lines before it
  char last = '\n';                  // its last byte
  std::string traj_file_name;        // index rows only
};

struct Table {
  std::optional<files::FileStamp> stamp;  // absent: no file
  std::uint64_t header_end = 0;
  char header_last = '\n';
  char last = '\n';  // the file's last byte ('\n' for an empty or absent file)
  std::vector<TableRow> rows;
  std::unordered_map<long long, std::vector<std::size_t>> rows_of_trial;  // positions in rows, ascending

  void add(TableRow row) {
    rows_of_trial[row.trial_id].push_back(rows.size());
    rows.push_back(std::move(row));
  }
  // Positions of the rows of one trial (and sub-trial), ascending.
  std::vector<std::size_t> matching(const std::string& path, long long trial_id,
                                    std::optional<int> sub_trial_num) const;

  bool exists() const { return stamp && stamp->regular; }
  std::uint64_t size() const { return stamp ? stamp->size : 0; }
};

std::string location(std::size_t line, const std::string& filename) {
  return format("line {:} in {:}", line, filename);
}

// Reads one table's rows from its bytes, with the checks a rewrite makes.
Table parse_table(std::string bytes, const std::string& path, std::size_t which) {
  Table table;
  csv::Reader reader = csv::Reader::from_bytes(std::move(bytes), path, csv::Decoding::strict);
  if (which == index_table)
    utils::validate_csv_format(path, reader, {"trial_id", "sub_trial_num", "traj_file_name"});
  else
    utils::validate_csv_format(path, reader, {"trial_id", "sub_trial_num"});
  std::string_view text = reader.text();
  auto last_byte = [&](std::uint64_t end) { return end > 0 ? text[end - 1] : '\n'; };
  table.header_end = reader.position();
  table.header_last = last_byte(table.header_end);
  table.last = last_byte(text.size());
  std::uint64_t begin = table.header_end;
  csv::Row row;
  while (reader.next(row)) {
    TableRow r;
    r.line = row.line_num();
    r.trial_id = *utils::parse_int("trial_id", row.get("trial_id"), location(r.line, path));
    if (const auto sub = row.get("sub_trial_num")) r.sub_cell = std::string(*sub);
    if (which == index_table) r.traj_file_name = std::string(row.get("traj_file_name").value_or(""));
    r.begin = begin;
    r.end = begin = reader.position();
    r.last = last_byte(r.end);
    table.add(std::move(r));
  }
  return table;
}

Table load_table(const std::string& dir, std::size_t which) {
  const std::string path = files::join(dir, table_names[which]);
  Table table;
  const auto stamp = files::stamp(path);
  if (stamp && stamp->regular) table = parse_table(files::read_file(path), path, which);
  table.stamp = stamp;
  // Read after the stamp: a change in between makes the next use read again.
  return table;
}

bool row_matches(const TableRow& row, const std::string& path, long long trial_id, std::optional<int> sub_trial_num) {
  if (row.trial_id != trial_id) return false;
  if (!sub_trial_num) return true;
  const std::optional<std::string_view> cell =
      row.sub_cell ? std::optional<std::string_view>(*row.sub_cell) : std::nullopt;
  return *utils::parse_int("sub_trial_num", cell, location(row.line, path)) == *sub_trial_num;
}

std::vector<std::size_t> Table::matching(const std::string& path, long long trial_id,
                                         std::optional<int> sub_trial_num) const {
  std::vector<std::size_t> out;
  const auto it = rows_of_trial.find(trial_id);
  if (it == rows_of_trial.end()) return out;
  for (const std::size_t r : it->second)
    if (row_matches(rows[r], path, trial_id, sub_trial_num)) out.push_back(r);
  return out;
}

// Cuts the tables back to the sizes before a save that did not finish and
// deletes the trajectory file it was writing, unless a kept row names it.
void roll_back(const std::string& dir, const Journal& journal) {
  for (std::size_t i = 0; i < table_names.size(); ++i) {
    const std::string path = files::join(dir, table_names[i]);
    const auto now = files::stamp(path);
    if (!now || !now->regular) continue;
    if (!journal.base[i])
      files::remove_file(path);
    else if (now->size > *journal.base[i])
      files::truncate_file(path, *journal.base[i]);
  }
  std::optional<std::set<std::string>> named;  // by the rows kept, read when needed
  for (const std::string& name : journal.trajectories) {
    if (!files::is_plain_file_name(name) || is_coded_table_name(name)) continue;
    if (!named) {
      named.emplace();
      for (const auto& row : load_table(dir, index_table).rows) named->insert(row.traj_file_name);
    }
    if (!named->count(name)) files::remove_file(files::join(dir, name));
  }
  files::remove_file(files::join(dir, save_journal_file_name));
}

// Rolls back a save that did not finish; true when there was one.
bool recover(const std::string& dir) {
  if (const auto journal = read_journal(dir)) {
    roll_back(dir, *journal);
    return true;
  }
  if (files::is_regular_file(files::join(dir, save_journal_file_name)))
    files::remove_file(files::join(dir, save_journal_file_name));
  return false;
}

// Removes the matching rows of one table: cut back when they are its last
// rows, rewritten otherwise.
void remove_rows(const std::string& dir, std::size_t which, Table& table, long long trial_id,
                 std::optional<int> sub_trial_num) {
  const std::string path = files::join(dir, table_names[which]);
  const std::vector<std::size_t> matched = table.matching(path, trial_id, sub_trial_num);
  if (matched.empty()) return;
  const std::size_t first = matched.front();
  if (first + matched.size() == table.rows.size()) {
    const std::uint64_t cut = table.rows[first].begin;
    files::truncate_file(path, cut);
    table.last = first > 0 ? table.rows[first - 1].last : table.header_last;
    // Every row from `first` on goes, each the last of its trial's positions.
    for (std::size_t r = table.rows.size(); r-- > first;) {
      auto it = table.rows_of_trial.find(table.rows[r].trial_id);
      it->second.pop_back();
      if (it->second.empty()) table.rows_of_trial.erase(it);
    }
    table.rows.resize(first);
    table.stamp = files::stamp(path);
    return;
  }
  std::vector<bool> matches(table.rows.size());
  for (const std::size_t r : matched) matches[r] = true;
  const std::string bytes = files::read_file(path);
  std::string content = bytes.substr(0, table.header_end);
  for (std::size_t r = 0; r < table.rows.size(); ++r)
    if (!matches[r]) content.append(bytes, table.rows[r].begin, table.rows[r].end - table.rows[r].begin);
  content.append(bytes, std::min<std::size_t>(table.rows.back().end, bytes.size()));
  files::replace_file(path, content);
  Table rewritten = parse_table(content, path, which);
  rewritten.stamp = files::stamp(path);
  table = std::move(rewritten);
}

// What goes before new rows: the header for a new table, a line end after a
// last line that lacks one (it would glue the first new row to it).
std::string prefix_for(const Table& table, const std::vector<std::string>& header) {
  if (!table.exists()) return csv::format_row(header, utils::newline());
  if (table.size() > 0 && table.last != '\n') return utils::newline();
  return {};
}

// Appends the rows of one sub-trial (whole lines, in one write) and records
// them as one span: they are always removed together.
void append_rows(const std::string& dir, std::size_t which, Table& table, const std::vector<std::string>& header,
                 TableRow row, const std::string& text, bool flush) {
  const std::string path = files::join(dir, table_names[which]);
  const std::string content = prefix_for(table, header) + text;
  if (content.empty()) return;
  if (flush)
    files::append_to_file(path, content);
  else
    files::append_to_file_unflushed(path, content);
  if (!table.exists()) {
    table.header_end = content.size() - text.size();
    table.header_last = '\n';
  }
  // Rows saved in a group are not recorded one by one (a long run would
  // hold every row's place): the folder notes their trials instead.
  if (!text.empty() && flush) {
    row.end = table.size() + content.size();
    row.begin = row.end - text.size();
    row.last = text.back();
    table.add(std::move(row));
  }
  table.last = content.back();
  table.stamp = files::stamp(path);
}

}  // namespace

struct detail::FolderRows {
  std::array<Table, 3> tables;
  // Trials whose rows a group appended without recording where they lie:
  // while there are any, a deletion reads the tables again first.
  std::unordered_set<long long> unrecorded;
};

namespace {

// The rows of one sub-trial, the index row last (its commit).
void append_table_rows(const std::string& dir_name, detail::FolderRows& folder, const detail::SubTrialRows& rows,
                       TableRow row, bool flush) {
  append_rows(dir_name, strokes_table, folder.tables[strokes_table], strokes_cols, row, rows.strokes, flush);
  // A new characters table is written even without rows: its header.
  append_rows(dir_name, characters_table, folder.tables[characters_table], rows.characters_header, row,
              rows.characters, flush);
  row.traj_file_name = rows.traj_file_name;
  append_rows(dir_name, index_table, folder.tables[index_table], trials_index_cols, row, rows.index_row, flush);
  if (!flush) folder.unrecorded.insert(rows.trial_id);
}

}  // namespace

// A group of saves under one journal, made durable together.
struct CodedFolder::Group {
  Journal journal;
  std::set<std::string> listed;    // the journal's trajectory files
  bool journal_written = false;
  std::vector<std::string> written;  // every file a save of the group wrote
};

namespace {

// How much of a table is committed: nothing (absent) when a save's journal
// says the table did not exist before it, the size before that save, or all
// of it (no limit) without a journal.
std::optional<std::optional<std::uint64_t>> committed_size(const std::string& path) {
  const fs::path p = files::fs_path(path);
  if (const auto which = table_number(files::utf8_of(p.filename())))
    if (const auto journal = read_journal(files::utf8_of(p.parent_path()))) {
      if (!journal->base[*which]) return std::nullopt;
      return std::optional<std::uint64_t>(*journal->base[*which]);
    }
  return std::optional<std::uint64_t>();
}

// The committed part of what `read` reads of the table.
std::optional<std::string> committed_bytes(const std::string& path, std::string (*read)(const std::string&)) {
  if (!files::is_regular_file(path)) return std::nullopt;
  const auto size = committed_size(path);
  if (!size) return std::nullopt;
  std::string bytes = read(path);
  if (*size && **size < bytes.size()) bytes.resize(static_cast<std::size_t>(**size));
  return bytes;
}

}  // namespace

std::optional<std::string> detail::committed_head(const std::string& path) {
  return committed_bytes(path, files::read_first_line);
}

std::optional<std::string> detail::committed_table(const std::string& path) {
  return committed_bytes(path, files::read_file);
}

std::optional<csv::Reader> detail::read_committed_table(const std::string& path, csv::Decoding decoding) {
  auto bytes = committed_table(path);
  if (!bytes) return std::nullopt;
  return csv::Reader::from_bytes(std::move(*bytes), path, decoding);
}

std::optional<csv::Reader> detail::stream_committed_table(const std::string& path, csv::Decoding decoding) {
  if (!files::is_regular_file(path)) return std::nullopt;
  const auto size = committed_size(path);
  if (!size) return std::nullopt;
  return csv::Reader::stream_file(path, decoding, *size);
}

void recover_interrupted_save(const std::string& dir) { recover(dir); }

CodedFolder::CodedFolder(std::unique_ptr<files::FolderLock> lock)
    : lock_(std::move(lock)), rows_(std::make_unique<detail::FolderRows>()) {}

void CodedFolder::begin_group(const std::vector<std::string>& trajectory_names) {
  end_group();
  group_ = std::make_unique<Group>();
  group_->journal.trajectories = trajectory_names;
  group_->listed.insert(trajectory_names.begin(), trajectory_names.end());
}

void CodedFolder::end_group() {
  if (!group_) return;
  const std::unique_ptr<Group> group = std::move(group_);
  if (!group->journal_written) return;
  try {
    files::flush_files(group->written);
    files::remove_file(files::join(dir(), save_journal_file_name));
  } catch (...) {
    abandon_group(*group);
    throw;
  }
}

void CodedFolder::abandon_group(const Group& group) {
  *rows_ = {};
  try {
    roll_back(dir(), group.journal);
  } catch (const Error&) {
    // What cannot be undone now stays under the journal, for the next opening.
  }
}
CodedFolder::CodedFolder(CodedFolder&&) noexcept = default;
CodedFolder& CodedFolder::operator=(CodedFolder&&) noexcept = default;

CodedFolder::~CodedFolder() {
  // A group still open is made durable: its saves were each whole.
  try {
    if (lock_) end_group();
  } catch (const Error&) {
  }
}

CodedFolder CodedFolder::open_for_writing(const std::string& dir) {
  auto lock = std::make_unique<files::FolderLock>(dir);
  recover(dir);
  remove_temporary_leftovers(dir);
  return CodedFolder(std::move(lock));
}

detail::FolderRows& CodedFolder::current_rows() {
  // Another program may have cut a save short since (the lock keeps only
  // our own kind out); its rollback changes the tables under the rows kept.
  // A group's own journal is no such save.
  if (!(group_ && group_->journal_written) && recover(dir())) *rows_ = {};
  for (std::size_t i = 0; i < table_names.size(); ++i)
    if (files::stamp(files::join(dir(), table_names[i])) != rows_->tables[i].stamp) {
      rows_->tables[i] = Table{};  // a failed read must not leave the old rows behind
      rows_->tables[i] = load_table(dir(), i);
    }
  return *rows_;
}

void CodedFolder::delete_trial(long long trial_id, std::optional<int> sub_trial_num) {
  const std::string& dir_name = dir();
  if (group_) {
    // A deletion is made durable at once, after the saves before it; one
    // that finds nothing to delete (a save clearing its place) changes nothing.
    bool found = false;
    try {
      detail::FolderRows& folder = current_rows();
      found = folder.unrecorded.count(trial_id) > 0;
      for (std::size_t i = 0; i < table_names.size() && !found; ++i)
        found = !folder.tables[i].matching(files::join(dir_name, table_names[i]), trial_id, sub_trial_num).empty();
    } catch (...) {
      *rows_ = {};
      throw;
    }
    if (!found) return;
    end_group();
  }
  // Where the rows lie is read from the tables again when a group left some unrecorded.
  if (!rows_->unrecorded.empty()) *rows_ = {};
  try {
    detail::FolderRows& folder = current_rows();
    // The index first: once its rows are gone the trial is not in the
    // folder, and rows left in the other tables by a kill are removed with
    // the trial's next save.
    const std::string index_path = files::join(dir_name, table_names[index_table]);
    std::vector<std::string> names;
    const Table& index = folder.tables[index_table];
    for (const std::size_t r : index.matching(index_path, trial_id, sub_trial_num))
      names.push_back(index.rows[r].traj_file_name);
    for (std::size_t i = 0; i < table_names.size(); ++i)
      remove_rows(dir_name, i, folder.tables[i], trial_id, sub_trial_num);
    for (const std::string& name : names) {
      // A stored name becomes a path only when it stays inside the folder, and
      // never deletes one of the folder's tables.
      if (!files::is_plain_file_name(name) || is_coded_table_name(name)) continue;
      files::remove_file(files::join(dir_name, name));
    }
  } catch (...) {
    *rows_ = {};
    throw;
  }
}

void CodedFolder::append_in_group(const detail::SubTrialRows& rows) {
  Group& group = *group_;
  const std::string& dir_name = dir();
  try {
    detail::FolderRows& folder = current_rows();
    // The journal, on disk before anything of the group: the sizes before
    // it and every file it writes (one it did not list is added first).
    const bool unlisted = !group.listed.count(rows.traj_file_name);
    if (unlisted) {
      group.journal.trajectories.push_back(rows.traj_file_name);
      group.listed.insert(rows.traj_file_name);
    }
    if (!group.journal_written) {
      for (std::size_t i = 0; i < table_names.size(); ++i)
        if (folder.tables[i].exists()) group.journal.base[i] = folder.tables[i].size();
    }
    if (!group.journal_written || unlisted) {
      files::replace_file(files::join(dir_name, save_journal_file_name), journal_text(group.journal));
      group.journal_written = true;
    }
    TableRow row;
    row.trial_id = rows.trial_id;
    row.sub_cell = std::to_string(rows.sub_trial_num);
    const std::string traj_path = files::join(dir_name, rows.traj_file_name);
    files::write_file_unflushed(traj_path, rows.trajectory);
    group.written.push_back(traj_path);
    append_table_rows(dir_name, folder, rows, row, false);
    if (group.written.size() == 1)
      for (const auto& name : table_names) group.written.push_back(files::join(dir_name, name));
  } catch (...) {
    // The whole group goes back, as one save cut short would.
    const std::unique_ptr<Group> failed = std::move(group_);
    if (failed->journal_written) abandon_group(*failed);
    *rows_ = {};
    throw;
  }
}

void CodedFolder::append_sub_trial(const detail::SubTrialRows& rows) {
  if (group_) return append_in_group(rows);
  const std::string& dir_name = dir();
  detail::FolderRows* folder = nullptr;
  try {
    folder = &current_rows();
  } catch (...) {
    *rows_ = {};
    throw;
  }
  Journal journal;
  for (std::size_t i = 0; i < table_names.size(); ++i)
    if (folder->tables[i].exists()) journal.base[i] = folder->tables[i].size();
  journal.trajectories = {rows.traj_file_name};
  const std::string journal_path = files::join(dir_name, save_journal_file_name);
  try {
    files::replace_file(journal_path, journal_text(journal));
  } catch (...) {
    *rows_ = {};
    throw;
  }
  TableRow row;
  row.trial_id = rows.trial_id;
  row.sub_cell = std::to_string(rows.sub_trial_num);
  try {
    files::replace_file(files::join(dir_name, rows.traj_file_name), rows.trajectory);
    append_table_rows(dir_name, *folder, rows, row, true);
  } catch (const Error&) {
    // A write that failed half-way (a full disk, a folder gone) is undone
    // where the file system allows; what cannot be undone stays under the
    // journal, which the next opening of the folder rolls back.
    *rows_ = {};
    try {
      roll_back(dir_name, journal);
    } catch (const Error&) {
    }
    throw;
  }
  try {
    files::remove_file(journal_path);
  } catch (...) {
    *rows_ = {};
    throw;
  }
}

}  // namespace glyphora::codedsession
