#pragma once
// The coded session folder: trial index, strokes table, one coded trajectory
// file per sub-trial and the characters table.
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
#include <utility>
#include <vector>

#include "common/csv.hpp"
#include "common/folder_lock.hpp"
#include "common/value.hpp"
#include "encoder/coded_format.hpp"
#include "encoder/datatypes.hpp"
#include "encoder/letters.hpp"
#include "encoder/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::encoder::dataio {

using rawsession::RawTrial;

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
std::optional<csv::Reader> read_committed_table(const std::string& path, csv::Decoding decoding);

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

bool is_encoder_results_directory(const std::string& dir_name);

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

 private:
  explicit CodedFolder(std::unique_ptr<files::FolderLock> lock);
  // The folder's rows, read again for every table that changed since.
  detail::FolderRows& current_rows();
  std::unique_ptr<files::FolderLock> lock_;
  std::unique_ptr<detail::FolderRows> rows_;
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
// The proposal a coded folder is coded with, kept in "coding.json" so that
// resuming proposes as before: the default without the file. A file that
// does not name a proposal is refused, naming it.
Proposal folder_proposal(const std::string& coded_dir);
// Records it (the default needs no file: an earlier one goes).
void set_folder_proposal(const std::string& coded_dir, Proposal proposal);

// Empties a coded folder of the files of its session: those named above,
// the trajectory files its index names, and our own temporary leftovers of
// them. Anything else (the user's files, links, folders) stays; the paths of
// what stayed are returned, sorted, so the caller can list them.
std::vector<std::string> delete_coded_session_files(const std::string& directory);
// The paths of the files delete_coded_session_files would delete.
std::vector<std::string> coded_session_files(const std::string& directory);

// --- strokes table and coded trajectory files ----------------------------------------------

extern const std::vector<std::string> strokes_cols;


// Path of the sub-trial's coded trajectory file: folder, "/", name.
std::string create_traj_file_name(const std::string& out_dir, int sub_trial_num, const RawTrial& trial,
                                  long long trial_id);

// The coded trajectory file of a sub-trial's coded strokes (numbered and
// with their character numbers).
std::string trajectory_text(const std::vector<StrokePtr>& strokes);

// The strokes-table rows of a sub-trial.
std::string strokes_rows_text(const std::vector<StrokePtr>& strokes, long long trial_id, int sub_trial_num);

using TrialKey = std::pair<long long, int>;  // (trial_id, sub_trial_num)

// The strokes of every pair, in file order, without points.
namespace detail {
std::map<TrialKey, std::vector<StrokePtr>> load_strokes_file(const std::string& dir_name);
}  // namespace detail

// The points of a coded trajectory file by stroke number.
namespace detail {
std::map<int, std::vector<Sample>> load_traj_points(const std::string& filename);
}  // namespace detail

// The points of the strokes in their order, for CodedTrial::set_points;
// nothing (with a console line) when the file holds no point.
namespace detail {
struct StrokePoints {
  std::vector<Sample> samples;
  std::vector<std::size_t> counts;
};
// Each inconsistency with strokes.csv (points of a stroke that it does not
// list, a stroke on paper without points) is added to `problems`, naming the
// file, `trial` and the stroke. A stroke in the air without points is what a
// trial that starts on paper is saved with, and no problem.
std::optional<StrokePoints> load_stroke_points(const std::string& traj_filename,
                                             const std::vector<StrokePtr>& trial_strokes,
                                             std::vector<std::string>* problems = nullptr,
                                             const std::string& trial = {});
}  // namespace detail


// --- saving a coded sub-trial ---------------------------------------------------------------------

// The coded value of a sub-trial as the coder left it, built from the editing
// model without writing into it: strokes numbered 1, 2, ... in order with
// their characters' numbers (0 for in-air movement before, between and after
// characters), the coded characters with their spaces, `extends` and the
// response's letters. Every coded file and the characters rows are written
// from it. Fails (InvalidValue) on a target_id that makes no file name.
CodedTrialPtr build_coded_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                                const Segmentation& characters, int sub_trial_num);

// Builds the coded sub-trial and writes it into every file of the folder.
void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const Segmentation& characters, int sub_trial_num, CodedFolder& out);

// Writes a built sub-trial: its index row (replacing whatever the folder held
// for the pair), its trajectory file, its strokes and its characters rows.
void save_coded_trial(const CodedTrialPtr& trial, const RawTrial& raw_trial, bool has_corrections,
                      CodedFolder& out);


// Coding one trial, the rule the coding window and autocode share: a trial
// whose segmentation holds no stroke on paper is saved at once as "empty",
// without a response and without removing anything (no coder sees it); a
// sub-trial with ink, once accepted, is saved with its response and code,
// and the first sub-trial of a trial first removes whatever the folder held
// for the trial.
bool has_ink(const Segmentation& characters);
void save_trial_without_ink(const RawTrial& raw_trial, const Segmentation& characters, int sub_trial_num,
                            CodedFolder& out);
void save_accepted_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                         const Segmentation& characters, int sub_trial_num, CodedFolder& out);

// Coded characters, with their spaces and (when a response is given) letters.
namespace detail {
std::vector<CharacterPtr> create_characters(const std::vector<StrokePtr>& strokes, long long trial_id,
                                             const Value& target_id, bool trial_rc_ok = false,
                                             const std::optional<std::string>& response = std::nullopt);
std::vector<CharacterPtr> create_characters_without_spaces(const std::vector<StrokePtr>& strokes, long long trial_id);
void validate_consecutive_char_numbers(const std::vector<CharacterPtr>& characters, long long trial_id,
                                        const Value& target_id);
void update_between_char_spaces(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes);
void update_post_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                             std::size_t space_index);
void update_pre_char_space(const std::vector<CharacterPtr>& characters, const std::vector<StrokePtr>& strokes,
                            std::size_t space_index);
void update_response_characters(const std::vector<CharacterPtr>& characters, const std::string& response,
                                 long long trial_id, const Value& target_id, bool response_must_match_nchars);
}  // namespace detail

}  // namespace glyphora::encoder::dataio

namespace glyphora::encoder::dataio {

// --- loading coded sessions and rebuilding their tables ---------------------------------------

// Typed rows of a coded folder's trials.csv, in file order (empty without an
// index). trial_id and sub_trial_num are whole numbers, response is text (a
// trailing ".0" dropped), sound_file_length is 0 when empty; every other
// column holds whole numbers when all its cells are whole numbers, decimal
// numbers when all are numbers, text otherwise; an empty cell is missing.
namespace detail {
std::vector<Record> load_trials_index(const std::string& dir_name);
}  // namespace detail

using TrialIndexFilter = std::function<bool(const Record&)>;

// Loads coded folders as blocks: with block_nums, block b is block_nums[b];
// otherwise the 1-based position when several folders are given, absent for
// one folder.
CodedDataset load_experiment(const std::vector<std::string>& dir_names,
                             const std::optional<std::vector<int>>& block_nums = std::nullopt,
                             const TrialIndexFilter& trial_index_filter = nullptr);
CodedDataset load_experiment(const std::string& dir_name, const std::optional<std::vector<int>>& block_nums = std::nullopt,
                             const TrialIndexFilter& trial_index_filter = nullptr);
// A folder with a sub-trial that cannot be read (its trajectory empty, its
// strokes missing) is refused, naming the first problem and their count.
// The common form: `as_list` tells whether the caller gave a list of folders.
CodedDataset load_experiment(const std::vector<std::string>& dir_names, const std::optional<std::vector<int>>& block_nums,
                             const TrialIndexFilter& trial_index_filter, bool as_list);

// The sub-trials of one coded folder one at a time, in index order, as
// load_experiment builds them (`block` given to each), without keeping any:
// a caller that keeps only what it needs holds one sub-trial at a time. What
// is found inconsistent is added to `problems`.
void for_each_trial(const std::string& dir, std::optional<int> block, const TrialIndexFilter& trial_index_filter,
                    const std::function<void(CodedTrialPtr)>& each, std::vector<std::string>& problems);

// Throws InvalidValue naming `dir`, the number of problems and the first,
// when there is one.
void refuse_inconsistent(const std::string& dir, const std::vector<std::string>& problems);

// Rewrites the folder's characters.csv from its "OK" trials.
void save_characters_file(const std::string& session_dir);

// The strokes-table rows that one coded trajectory file implies.
std::vector<Record> compute_strokes_from_trajectory(const std::string& traj_fn, long long trial_id, int sub_trial_num);

// Rebuilds the strokes table into strokes_new.csv; writes nothing on failure.
void recreate_stroke_file(const std::string& session_dir);

}  // namespace glyphora::encoder::dataio
