// The coded trial index and the deletion of coded trials.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "codedsession/folder.hpp"
#include "rawsession/description.hpp"
#include "rawsession/reader.hpp"

namespace fs = std::filesystem;

namespace glyphora::codedsession {

using namespace glyphora::codedsession::detail;

// Serves both as the required columns when the index is loaded and as the test for recognising a
// coded folder, so a name added here makes folders whose index lacks it unrecognised.
const std::vector<std::string> trials_index_cols = {
    "trial_id",        "target_id", "sub_trial_num",   "target",         "response", "time_in_session",
    "rc",              "has_corrections", "traj_file_name", "time_in_day", "date",     "sound_file_length"};

std::string trial_index_filename(const std::string& dir_name) { return files::join(dir_name, index_file_name); }

// Gives one number per index row, in file order and with repeats, so a trial with three sub-trials
// appears three times. Without a committed index the result is empty.
std::vector<long long> load_coded_trials_nums(const std::string& dir_name) {
  const std::string path = trial_index_filename(dir_name);
  std::vector<long long> nums;
  auto committed = read_committed_table(path, csv::Decoding::drop_invalid);
  if (!committed) return nums;
  csv::Reader& reader = *committed;
  utils::validate_csv_format(path, reader, trials_index_cols);
  csv::Row row;
  while (reader.next(row))
    nums.push_back(*utils::parse_int("trial_id", row.get("trial_id"), format("line {:} in {:}", row.line_num(), path)));
  return nums;
}

// Sorting brings equal ids together so that each run can be counted. Only ids with more than one
// row are stored: 5, 5, 7 leaves the entry 5 with count 2 and nothing for 7.
WholeTrials::WholeTrials(const std::string& dir_name) {
  std::vector<long long> ids = load_coded_trials_nums(dir_name);
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    if (j - i > 1) left_[ids[i]] = j - i;
    i = j;
  }
}

// Call it once for each sub-trial handled, since every call on a stored id counts down. An id with
// 3 rows returns false, false, then true; an id that is not stored returns true at once.
bool WholeTrials::completes(long long trial_id) {
  const auto it = left_.find(trial_id);
  return it == left_.end() || --it->second == 0;
}

// Lists ids with several rows whose count has not reached 0, including those never passed to
// completes(). Ids with a single row cannot appear, as they were not stored.
std::vector<long long> WholeTrials::unfinished() const {
  std::vector<long long> out;
  for (const auto& [id, n] : left_)
    if (n > 0) out.push_back(id);
  return out;
}

// The coded test comes first, so a folder that would pass both tests opens as coded. The raw check
// supplies the reason for the exception when neither fits.
SessionFolder open_session(const std::string& dir) {
  if (is_coded_session_folder(dir)) return {dir, SessionFolder::Kind::coded};
  if (const auto why = rawsession::why_not_a_raw_folder(dir)) throw InvalidValue(*why);
  return {dir, SessionFolder::Kind::raw};
}

// Answers from the index header alone and turns a read or parse Error into false. Column order
// does not matter and extra columns are allowed, but every column name, extra ones included, must
// be valid UTF-8.
bool is_coded_session_folder(const std::string& dir_name) {
  const std::string path = trial_index_filename(dir_name);
  std::string bytes;
  try {
    auto committed = committed_head(path);
    if (!committed) return false;
    bytes = std::move(*committed);
  } catch (const Error&) {
    return false;
  }
  // Held in an optional so that construction can fail inside the try while the reader stays usable
  // after it.
  std::optional<csv::Reader> probe;
  try {
    probe.emplace(std::move(bytes), path);
  } catch (const Error&) {
    return false;
  }
  const csv::Reader& reader = *probe;
  for (const auto& name : reader.fieldnames())
    if (text::first_invalid_utf8(name)) return false;
  for (const auto& col : trials_index_cols)
    if (std::find(reader.fieldnames().begin(), reader.fieldnames().end(), col) == reader.fieldnames().end())
      return false;
  return true;
}

namespace {

bool is_table(std::string_view name) {
  return name == index_file_name || name == strokes_file_name || name == rebuilt_strokes_file_name ||
         name == characters_file_name;
}

}  // namespace

// Counts the folder lock as a coded name, which is_coded_session_file_name() does not; trajectory
// files and the description are not matched here.
bool is_coded_table_name(std::string_view name) {
  return is_table(name) || name == files::folder_lock_file_name || name == save_journal_file_name;
}

bool is_coded_session_file_name(std::string_view name) {
  // The sub-trial number is optional and the target part may be empty:
  // trajectory_trial_12_target_7.csv and trajectory_trial_12_2_target_.csv both match. The whole
  // name must fit, so a suffix after .csv fails.
  static const std::regex coded_trajectory(R"(trajectory_trial_[0-9]+(_[0-9]+)?_target_.*\.csv)");
  return is_table(name) || name == save_journal_file_name || name == rawsession::description_file_name ||
         name == coding_file_name || name == letters_model_file_name ||
         std::regex_match(name.begin(), name.end(), coded_trajectory);
}

namespace {

// Every entry of a coded folder, split into the session's own regular files
// (the patterns above, the trajectory files its index names, our temporary
// leftovers of them) and everything else except sub-folders and the lock.
struct FolderEntries {
  std::vector<std::string> ours, others;
};

FolderEntries coded_folder_entries(const std::string& directory) {
  // The trajectory files the index names are ours too, whatever their names.
  std::set<std::string> named;
  try {
    const std::string index = trial_index_filename(directory);
    if (auto committed = read_committed_table(index, csv::Decoding::strict)) {
      csv::Reader& reader = *committed;
      csv::Row row;
      while (reader.next(row))
        if (const auto name = row.get("traj_file_name"); name && files::is_plain_file_name(*name))
          named.insert(std::string(*name));
    }
  } catch (const Error&) {
    // An index that does not read names nothing beyond the patterns.
  }
  // Looks at both the fixed patterns and the names gathered from the index, so the index has to be
  // read before the listing starts.
  auto ours = [&](const std::string& name) { return is_coded_session_file_name(name) || named.count(name) > 0; };
  FolderEntries entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(files::fs_path(directory), ec)) {
    const std::string name = files::utf8_of(entry.path().filename());
    if (name == files::folder_lock_file_name) continue;
    std::error_code type_ec;
    // symlink_status does not follow links, so a link bearing one of our names is not a regular
    // file and goes to others.
    const fs::file_type type = entry.symlink_status(type_ec).type();
    // A temporary file is judged by the name it was a leftover of, so it counts as ours only when
    // the finished file would.
    const auto leftover_of = files::temporary_leftover_of(name);
    if (type == fs::file_type::regular && (ours(name) || (leftover_of && ours(*leftover_of))))
      entries.ours.push_back(files::utf8_of(entry.path()));
    else if (type != fs::file_type::directory)
      entries.others.push_back(files::utf8_of(entry.path()));
  }
  // A folder that cannot be opened sets ec and yields an end iterator, so the loop body never
  // runs; without this check the failure would look like an empty folder.
  if (ec) throw Error(format("Cannot list folder {}: {}", directory, ec.message()));
  return entries;
}

}  // namespace

std::vector<std::string> coded_session_files(const std::string& directory) {
  return coded_folder_entries(directory).ours;
}

// The listing is complete before the first removal, because the index that names some of the files
// is itself among those deleted. The first failure throws, leaving the files already removed gone.
// Returned are the paths that were not ours, sorted; sub-folders and the lock are not reported.
std::vector<std::string> delete_coded_session_files(const std::string& directory) {
  FolderEntries entries = coded_folder_entries(directory);
  for (const std::string& path : entries.ours) {
    std::error_code rm_ec;
    fs::remove(files::fs_path(path), rm_ec);
    if (rm_ec) throw Error(format("Cannot delete file {}: {}", path, rm_ec.message()));
  }
  std::sort(entries.others.begin(), entries.others.end());
  return entries.others;
}

}  // namespace glyphora::codedsession

namespace glyphora::codedsession {

// Matches by the fixed patterns only and does not consult the index, unlike
// coded_folder_entries(). It is best effort: a folder that cannot be opened or a file that cannot
// be removed raises no error from the calls given an error code.
void remove_temporary_leftovers(const std::string& dir) {
  std::error_code ec;
  // Collected first and removed afterwards, since whether a running directory iteration notices
  // removals is unspecified.
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(files::fs_path(dir), ec)) {
    const auto of = files::temporary_leftover_of(files::utf8_of(entry.path().filename()));
    std::error_code type_ec;
    if (of && is_coded_session_file_name(*of) && entry.symlink_status(type_ec).type() == fs::file_type::regular)
      leftovers.push_back(entry.path());
  }
  for (const auto& path : leftovers) fs::remove(path, ec);
}

}  // namespace glyphora::codedsession

namespace glyphora::codedsession {

// Without a description in the raw folder this returns early and leaves whatever the coded folder
// already has.
void copy_session_description(const std::string& raw_dir, const std::string& coded_dir) {
  const std::string from = files::join(raw_dir, rawsession::description_file_name);
  if (!files::is_regular_file(from)) return;
  // The same bytes are parsed and then written, so the copy is verbatim and not a rewritten form
  // of the parsed result. Parsing comes first so that a throw there leaves the coded folder's
  // description untouched.
  const std::string bytes = files::read_file(from);
  (void)rawsession::parse_description(bytes, from);  // a bad description is named now, not at every later load
  files::replace_file(files::join(coded_dir, rawsession::description_file_name), bytes);
}



}  // namespace glyphora::codedsession
