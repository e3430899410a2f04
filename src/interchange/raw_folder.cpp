#include "interchange/raw_folder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "common/csv.hpp"
#include "common/trajectory.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "rawsession/description.hpp"
#include "rawsession/reader.hpp"
#include "rawsession/writer.hpp"

namespace fs = std::filesystem;

namespace glyphora::interchange {

namespace {

// Used both to name a work folder and to recognise a leftover one. If it changed, folders left
// under the old prefix would no longer be matched, and the constructor would refuse their parent
// as not empty.
constexpr std::string_view inside_prefix = ".glyphora-import-";

// The target's own name is part of the prefix, so that clearing leftovers for one session leaves
// work folders of neighbouring targets alone: "out/s1" gives ".s1.import-".
std::string sibling_prefix(const fs::path& target) { return "." + files::utf8_of(target.filename()) + ".import-"; }

// The two draws are joined without padding, so the length varies. Lower-case digits and the modest
// length are what is_work_folder_name() accepts; a change here must keep within its limits.
std::string random_hex() {
  std::random_device rd;
  std::ostringstream hex;
  hex << std::hex << rd() << rd();
  return hex.str();
}

// Asks for the prefix plus 1 to 32 lower-case hex digits, so that a user's similarly named folder
// is not taken for ours: ".s1.import-3fa9" passes, ".s1.import-" and ".s1.import-old" do not.
bool is_work_folder_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 32) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Inside a work folder filled in place: the names it is about to move into
// the session folder, written before the first move.
constexpr std::string_view moving_list = "moving-in";

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// An import killed while it moved its files into the folder it fills left
// some of them there: those it moved (listed, and gone from its work folder)
// are removed, unless the index, moved last, is there too (the session is
// whole then). Nothing else is touched.
void undo_moves(const fs::path& folder, const fs::path& work) {
  std::error_code ec;
  const fs::path list = work / std::string(moving_list);
  if (!fs::is_regular_file(fs::symlink_status(list, ec))) return;
  if (fs::exists(fs::symlink_status(folder / std::string(rawsession::trials_csv_filename), ec))) return;
  std::string text;
  try {
    text = files::read_file(files::utf8_of(list));
  } catch (const Error&) {
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string name = text.substr(at, end - at);
    at = end + 1;
    if (!is_plain_name(name)) continue;
    const fs::path moved = folder / files::fs_path(name);
    if (!fs::exists(fs::symlink_status(work / files::fs_path(name), ec)) &&
        fs::is_regular_file(fs::symlink_status(moved, ec)))
      fs::remove(moved, ec);
  }
}

// Work folders of imports that were killed: exact names of our pattern,
// real folders, whose lock no running import holds.
void remove_leftovers(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = files::utf8_of(e.path().filename());
    if (!is_work_folder_name(name, prefix) || !fs::is_directory(fs::symlink_status(e.path(), ec))) continue;
    stale.push_back(e.path());
  }
  for (const auto& path : stale) {
    bool unused = false;
    try {
      const files::FolderLock lock(files::utf8_of(path));
      unused = true;
    } catch (const Error&) {
      // In use by a running import, or not ours to remove: left alone.
    }
    // Removed once the lock is let go: Windows deletes no open file.
    if (!unused) continue;
    if (prefix == inside_prefix) undo_moves(folder, path);
    fs::remove_all(path, ec);
  }
}

// A folder that cannot be read counts as not empty, which makes the constructor refuse it rather
// than write into it.
bool is_empty_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec) && !ec;
}

}  // namespace

struct RawFolderWriter::State {
  std::string shown;   // the folder as the user named it, for messages
  fs::path final_dir;  // where the session ends up (a link's target)
  // Decides where the work folder lies and how commit() publishes it: false means one rename of
  // the whole folder, true means moving the files one by one.
  bool in_place = false;
  fs::path work;
  std::optional<rawsession::RawFolder> folder;  // the work folder, locked while it is written
  std::vector<rawsession::IndexRow> index;
  std::vector<std::pair<std::string, std::string>> targets;  // (id, text) in order of first use
  // Ids with at least one trial whose rc is "OK"; commit() leaves them out of the remaining
  // targets.
  std::set<std::string> ok_targets;
  // When set, both texts are written as given, and the list built from the trials is not used.
  std::optional<std::pair<std::string, std::string>> copies;
  std::optional<std::string> description;
  std::size_t count = 0;
  bool committed = false;

  // Messages name the session folder, not the hidden one being written.
  [[noreturn]] void rethrow_naming_the_folder(const Error& e) const {
    // Replaces each occurrence of the work path and resumes the search behind the inserted text.
    // In place, "/d/s/.glyphora-import-3fa9/trials.csv" becomes "/d/s/trials.csv". Whatever was
    // caught leaves here as a plain Error.
    std::string message = e.what();
    const std::string from = files::utf8_of(work), to = files::utf8_of(final_dir);
    for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
      message.replace(at, from.size(), to);
    throw Error(message);
  }

  // Writes one file of the folder through `write`, naming the session folder
  // when it fails.
  template <typename Write>
  void write(Write&& write) const {
    try {
      // The optional is filled by the constructor and emptied by commit(), so add() must not be
      // called after a successful commit().
      write(*folder);
    } catch (const Error& e) {
      rethrow_naming_the_folder(e);
    }
  }
};

RawFolderWriter::RawFolderWriter(const std::string& raw_dir) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.shown = raw_dir;
  fs::path target = files::fs_path(raw_dir);
  // "out/s1/" has an empty file name, and its parent path is "out/s1". Without this step the
  // sibling prefix would lack the session's name.
  if (target.filename().empty()) target = target.parent_path();  // a trailing separator
  std::error_code ec;
  // Two views of one path: `own` is the entry itself, `resolved` is what a link leads to. A
  // dangling link exists in the first and not in the second, which tells it from a path that is
  // simply free.
  const fs::file_status own = fs::symlink_status(target, ec);
  const fs::file_status resolved = fs::status(target, ec);
  const auto not_empty = [&] {
    return Error(format("{} already exists and is not an empty folder; choose a new folder", raw_dir));
  };
  if (fs::is_symlink(own) && !fs::exists(resolved))
    throw Error(format("{} is a link to {}, which does not exist; make that folder or choose another", raw_dir,
                       files::utf8_of(fs::read_symlink(target, ec))));
  if (fs::exists(own) && !fs::is_directory(resolved)) throw not_empty();
  if (fs::exists(own)) {
    // A folder the user prepared (or a link to one) is filled in place.
    s.in_place = true;
    // Links are resolved so that the work folder is made inside the real folder and the later
    // renames stay within it.
    s.final_dir = fs::canonical(target, ec);
    if (ec) throw Error(format("Cannot open folder {}: {}", raw_dir, ec.message()));
    // Has to come before the emptiness test, or the remains of a killed import would make the
    // folder look used.
    remove_leftovers(s.final_dir, inside_prefix);
    if (!is_empty_folder(s.final_dir)) throw not_empty();
    s.work = s.final_dir / (std::string(inside_prefix) + random_hex());
  } else {
    fs::path parent = target.parent_path();
    // A bare name such as "s1" has no parent path; the current folder stands in for it.
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec))
      throw Error(format("Cannot create folder {}: its parent folder is missing", raw_dir));
    remove_leftovers(parent, sibling_prefix(target));
    s.final_dir = target;
    s.work = parent / (sibling_prefix(target) + random_hex());
  }
  fs::create_directory(s.work, ec);
  if (ec) throw Error(format("Cannot create folder {}: {}", raw_dir, ec.message()));
  // A constructor that throws never gets its destructor run, so the new work folder must be
  // removed here when it cannot be opened or locked.
  try {
    s.folder.emplace(rawsession::RawFolder::open_for_writing(files::utf8_of(s.work)));
  } catch (...) {
    fs::remove_all(s.work, ec);
    throw;
  }
}

RawFolderWriter::~RawFolderWriter() {
  if (!state_ || state_->committed) return;
  // The lock first: Windows deletes no file that is open, and a work folder
  // left behind would wait for the next import to remove it.
  state_->folder.reset();
  std::error_code ec;
  fs::remove_all(state_->work, ec);
}

void RawFolderWriter::add(const ImportedTrial& t) {
  State& s = *state_;
  const std::string trial_id = std::to_string(++s.count);
  const std::string target_id = t.target_id.value_or(trial_id);
  if (const auto why = rawsession::target_id_problem(target_id))
    throw InvalidValue(format("{}: the target_id \"{}\" cannot be part of a file name ({})", t.source,
                              text::shown(target_id), *why));
  if (!t.target) throw PreconditionFailed(format("{}: no target", t.source));
  const std::string traj_name = rawsession::trajectory_file_name(trial_id, target_id);
  std::string traj = rawsession::trajectory_header_text(t.pen.names);
  static constexpr const char* names[4] = {"x", "y", "pressure", "time"};
  std::vector<double> pen(t.pen.names.size());
  for (std::size_t i = 0; i < t.samples.size(); ++i) {
    const Sample& p = t.samples[i];
    const double values[4] = {p.x, p.y, p.z, p.t};
    for (int c = 0; c < 4; ++c)
      if (const auto why = rawsession::sample_value_problem(values[c]))
        throw InvalidValue(format("{}: sample {}: the {} {}", t.source, i + 1, names[c], *why));
    for (std::size_t c = 0; c < pen.size(); ++c) {
      pen[c] = i < t.pen.values[c].size() ? t.pen.values[c][i] : std::numeric_limits<double>::quiet_NaN();
      if (std::isfinite(pen[c]))
        if (const auto why = rawsession::sample_value_problem(pen[c]))
          throw InvalidValue(format("{}: sample {}: the {} {}", t.source, i + 1, t.pen.names[c], *why));
    }
    traj += rawsession::trajectory_row_text(p.x, p.y, p.z, p.t, pen);
  }
  s.write([&](const rawsession::RawFolder& f) { f.write_file(traj_name, traj); });
  const std::string rc = t.rc.value_or("OK");
  const rawsession::IndexRow index_row{trial_id,
                                       target_id,
                                       *t.target,
                                       rc,
                                       t.time_in_session.value_or(""),
                                       t.date.value_or(""),
                                       t.time_in_day.value_or(""),
                                       traj_name,
                                       t.sound_file_length.value_or("")};
  s.index.push_back(index_row);
  if (std::find_if(s.targets.begin(), s.targets.end(), [&](const auto& p) { return p.first == target_id; }) ==
      s.targets.end())
    s.targets.emplace_back(target_id, *t.target);
  if (rc == "OK") s.ok_targets.insert(target_id);
}

void RawFolderWriter::keep_targets_copies(std::string original, std::string remaining) {
  // Takes effect in commit(), so it must be called before it; a second call replaces the first
  // pair.
  state_->copies.emplace(std::move(original), std::move(remaining));
}

// An empty text still counts as a description and is written; only leaving this call out means no
// file.
void RawFolderWriter::set_description(std::string text) { state_->description = std::move(text); }

void RawFolderWriter::commit() {
  State& s = *state_;
  s.write([&](const rawsession::RawFolder& f) {
    if (s.description) f.write_file(rawsession::description_file_name, *s.description);
    if (s.copies) {
      f.write_file(rawsession::original_targets_file_name, s.copies->first);
      f.write_file(rawsession::remaining_targets_file_name, s.copies->second);
    } else {
      std::vector<rawsession::TargetRow> copy, remaining;
      for (const auto& [id, text] : s.targets) {
        copy.push_back({id, text, ""});
        if (!s.ok_targets.count(id)) remaining.push_back({id, text, ""});
      }
      f.write_targets(rawsession::original_targets_file_name, copy);
      f.write_targets(rawsession::remaining_targets_file_name, remaining);
    }
    f.write_index(s.index);
  });
  // What we write must read back: the reader that every command uses checks
  // it before anyone sees the folder.
  try {
    const std::string work = files::utf8_of(s.work);
    if (const auto why = rawsession::why_not_a_raw_folder(work)) throw Error(*why);
    (void)rawsession::read_description(work);
    // Row by row and file by file, so that memory holds one trial.
    rawsession::detail::for_each_index_row(work, {}, [&](Record&& row) {
      const std::string name = row.get("traj_file_name").to_string();
      trajectory::check_traj_file_name(work, name, format("in {}", rawsession::trials_csv_filename));
      (void)trajectory::load_trajectory(files::join(work, name));
    });
  } catch (const Error& e) {
    try {
      s.rethrow_naming_the_folder(e);
    } catch (const Error& named) {
      throw Error(format("The imported session would not read back, so nothing was written: {}", named.what()));
    }
  }
  std::error_code ec;
  const std::string lock_file(files::folder_lock_file_name);
  if (!s.in_place) {
    // The lock goes first: Windows renames no folder with an open file in it.
    s.folder.reset();
    fs::remove(s.work / lock_file, ec);
    fs::rename(s.work, s.final_dir, ec);
    if (ec) throw Error(format("Cannot create folder {}: {}", s.shown, ec.message()));
    s.committed = true;
    return;
  }
  // The index goes last: until it is in place the folder is no session.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.work)) {
    const std::string name = files::utf8_of(e.path().filename());
    if (name != lock_file && name != rawsession::trials_csv_filename) names.push_back(name);
  }
  names.emplace_back(rawsession::trials_csv_filename);
  // Should the moves be cut short (a kill), the next import into this folder
  // finds what was moved in from this list.
  std::string list;
  for (const auto& name : names) list += name + "\n";
  s.write([&](const rawsession::RawFolder&) { files::replace_file(files::utf8_of(s.work / std::string(moving_list)), list); });
  std::vector<std::string> moved;
  for (const auto& name : names) {
    fs::rename(s.work / files::fs_path(name), s.final_dir / files::fs_path(name), ec);
    if (ec) {
      for (const auto& m : moved) fs::remove(s.final_dir / files::fs_path(m), ec);
      throw Error(format("Cannot write {} into {}: {}", name, s.shown, ec.message()));
    }
    moved.push_back(name);
  }
  s.committed = true;
  s.folder.reset();
  fs::remove_all(s.work, ec);
}

// If add() or commit() throws, the writer goes out of scope and deletes its work folder.
void write_raw_folder(const std::string& raw_dir, const std::vector<ImportedTrial>& trials) {
  RawFolderWriter writer(raw_dir);
  for (const auto& t : trials) writer.add(t);
  writer.commit();
}

}  // namespace glyphora::interchange
