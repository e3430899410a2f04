#pragma once
// The coded session folder: trial index, strokes table, one coded trajectory
// file per sub-trial and the characters table; this header: the folder, its
// index and its writer's handle.
//
// Invariants kept by the writers: a (trial_id, sub_trial_num) pair is in the
// index at most once, rows stand in the order in which they were last saved,
// and the other files hold data exactly for the pairs of the index, because
// every save and deletion goes through delete_trial. A save appends whole
// rows, the index row last, under a journal of the tables' earlier sizes;
// readers read the tables only up to those sizes while the journal is there,
// and the next writer rolls a save that did not finish back to them. A
// deletion removes the index rows first. So a failure or a killed process
// leaves every table with whole rows and every pair of the index whole.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "codedsession/format.hpp"
#include "common/csv.hpp"
#include "common/folder_lock.hpp"
#include "common/value.hpp"

namespace glyphora::codedsession {

// --- trial index ---------------------------------------------------------------------

extern const std::vector<std::string> trials_index_cols;

std::string trial_index_filename(const std::string& dir_name);

// The journal of a save in progress (or cut short by a kill or a crash).
extern const std::string save_journal_file_name;

// Rolls back a save that did not finish, if the folder holds one. Every
// save and deletion does this first; a writer calls it when it opens the
// folder, so that no journal stays behind.
void recover_interrupted_save(const std::string& dir);

// Removes the temporary files that a rewrite killed before its rename left
// in the folder: only exact names of that pattern for the folder's own files
// (".characters.csv.tmp-1f3a"), never anything else.
void remove_temporary_leftovers(const std::string& dir);

// Copies the raw folder's session description (the tablet's units, the
// participant) into the coded folder when coding starts, so that measures in
// millimetres work on the coded folder too. Nothing when the raw folder has
// none.
void copy_session_description(const std::string& raw_dir, const std::string& coded_dir);

namespace detail {
// A table's committed bytes: the file, or while a save's journal is there,
// the part before that save. Absent when there is no such table.
std::optional<std::string> committed_table(const std::string& path);
// The same of its first line only (a check of its header).
std::optional<std::string> committed_head(const std::string& path);
std::optional<csv::Reader> read_committed_table(const std::string& path, csv::Decoding decoding);
// The same read a piece at a time.
std::optional<csv::Reader> stream_committed_table(const std::string& path, csv::Decoding decoding);

// Everything one sub-trial adds to a folder, as text.
struct SubTrialRows {
  long long trial_id = 0;
  int sub_trial_num = 0;
  std::string traj_file_name, trajectory;  // plain name and the whole file
  std::string index_row, strokes, characters;
  std::vector<std::string> characters_header;
};
// A folder's rows as the writer last saw them (private to the writer).
struct FolderRows;
}  // namespace detail

// trial_id of every index row, in file order, repeats included.
std::vector<long long> load_coded_trials_nums(const std::string& dir_name);
// Which sub-trial read makes its trial whole, for readers one sub-trial at
// a time: a trial that several index rows name (split into sub-trials) is
// whole once all of them were read, the others with their one row.
class WholeTrials {
 public:
  WholeTrials() = default;  // every trial whole with its one sub-trial (a raw folder)
  explicit WholeTrials(const std::string& dir_name);
  // Counts a sub-trial of the trial read; true when the trial is now whole.
  bool completes(long long trial_id);
  // The split trials of which a sub-trial was not read.
  std::vector<long long> unfinished() const;

 private:
  std::unordered_map<long long, std::size_t> left_;  // sub-trials still to come, of split trials
};

bool is_coded_session_folder(const std::string& dir_name);

// A coded folder open for writing: one writer at a time holds it. Opening
// takes the folder's lock (FolderBusy when another writer has it), rolls
// back a save that was cut short and removes our leftovers of killed
// rewrites, before the caller reads or writes anything. The handle keeps
// the positions of the tables' rows, checked against the files' stamps
// before every use, so that a save does not read the tables again; one
// thread uses a handle at a time.
class CodedFolder {
 public:
  static CodedFolder open_for_writing(const std::string& dir);
  CodedFolder(CodedFolder&&) noexcept;
  CodedFolder& operator=(CodedFolder&&) noexcept;
  ~CodedFolder();

  const std::string& dir() const { return lock_->folder(); }

  // Removes the trial (one sub-trial, or all when absent) from every file:
  // the tables are cut back when its rows are their last ones, rewritten
  // otherwise.
  void delete_trial(long long trial_id, std::optional<int> sub_trial_num = std::nullopt);
  // Writes one sub-trial: the trajectory file, then the rows (the index row
  // last), appended under the journal; a failure undoes what it can.
  void append_sub_trial(const detail::SubTrialRows& rows);

  // The saves from here to end_group() reach the disk together, with one
  // flush at its end, under one journal: a kill or a power loss before then
  // rolls them all back, as it would one save cut short. For a run that
  // saves many trials with nobody waiting on each (autocode); the coding
  // window saves each accept durably. `trajectory_names` are the files the
  // saves are expected to write (the journal lists them up front; another
  // is added to it as it comes). A deletion ends the group first.
  void begin_group(const std::vector<std::string>& trajectory_names);
  // Makes the group's saves durable; a failure rolls them back.
  void end_group();

 private:
  struct Group;
  explicit CodedFolder(std::unique_ptr<files::FolderLock> lock);
  void append_in_group(const detail::SubTrialRows& rows);
  void abandon_group(const Group& group);
  // The folder's rows, read again for every table that changed since.
  detail::FolderRows& current_rows();
  std::unique_ptr<files::FolderLock> lock_;
  std::unique_ptr<detail::FolderRows> rows_;
  std::unique_ptr<Group> group_;
};

// A session folder, its kind decided once for every command: a coded folder
// (its index has the coded columns) or a raw one.
struct SessionFolder {
  enum class Kind { raw, coded };
  std::string dir;
  Kind kind = Kind::raw;
  bool coded() const { return kind == Kind::coded; }
};
// Fails (InvalidValue) with why a folder that is neither is not a raw
// session folder.
SessionFolder open_session(const std::string& dir);

// The names of a coded folder's own tables, lock file and save journal, which
// an index row may never name as a trajectory file.
bool is_coded_table_name(std::string_view name);
// Whether a file name is one a coded session writes: the index, the strokes
// tables, the characters table, the save journal, or a coded trajectory file.
bool is_coded_session_file_name(std::string_view name);

// Empties a coded folder of the files of its session: those named above,
// the trajectory files its index names, and our own temporary leftovers of
// them. Anything else (the user's files, links, folders) stays; the paths of
// what stayed are returned, sorted, so the caller can list them.
std::vector<std::string> delete_coded_session_files(const std::string& directory);
// The paths of the files delete_coded_session_files would delete.
std::vector<std::string> coded_session_files(const std::string& directory);

}  // namespace glyphora::codedsession
