#pragma once
// Reading coded folders: the index, the sub-trials one at a time or as a
// dataset of blocks; and rebuilding the characters and strokes tables.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "common/value.hpp"

namespace glyphora::codedsession {

// --- loading coded sessions and rebuilding their tables ---------------------------------------

// Typed rows of a coded folder's trials.csv, in file order (empty without an
// index). trial_id and sub_trial_num are whole numbers, response is text (a
// trailing ".0" dropped), sound_file_length is 0 when empty; every other
// column holds whole numbers when all its cells are whole numbers, decimal
// numbers when all are numbers, text otherwise; an empty cell is missing.
namespace detail {
std::vector<Record> load_trials_index(const std::string& dir_name);
// The same rows one at a time, every row checked before the first is given,
// the file never held whole.
void for_each_index_record(const std::string& dir_name, const std::function<void(Record&&)>& each);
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

// Which character extends which, from the folder's characters table: by
// (trial, sub-trial), the character's number to the number of the one it
// extends. Empty without the table.
std::map<std::pair<long long, int>, std::map<int, int>> load_extends(const std::string& dir);

// Throws InvalidValue naming `dir`, the number of problems and the first,
// when there is one.
void refuse_inconsistent(const std::string& dir, const std::vector<std::string>& problems);

// Rewrites the folder's characters.csv from its "OK" trials.
void save_characters_file(const std::string& session_dir);

// The strokes-table rows that one coded trajectory file implies.
std::vector<Record> compute_strokes_from_trajectory(const std::string& traj_fn, long long trial_id, int sub_trial_num);

// Rebuilds the strokes table into strokes_new.csv; writes nothing on failure.
void recreate_stroke_file(const std::string& session_dir);

}  // namespace glyphora::codedsession
