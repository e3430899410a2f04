// Commands over coded session folders: rebuilding their tables, one
// characters table for several folders, and a summary.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_set>

#include "codedsession/character_measures.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/measure_generators.hpp"
#include "codedsession/reader.hpp"
#include "commands.hpp"
#include "common/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "kinematics/spans.hpp"
#include "rawsession/description.hpp"
#include "registry.hpp"
#include "sessions/session_source.hpp"

namespace glyphora::cli {

namespace dio = glyphora::codedsession;

namespace {

// Exit code 1 follows in each caller when this is false; the message is already written here, so
// callers add none of their own.
bool is_coded_folder(const std::string& dir, std::ostream& err) {
  if (codedsession::is_coded_session_folder(dir)) return true;
  err << format("{} is not a coded session folder (no trials.csv with the coded columns)", dir) << '\n';
  return false;
}

// The file of an input folder that writing `output` would replace, if any:
// one of its session's files (also through a link or under another name) or
// a name the session would use there.
std::optional<std::string> input_file_at(const std::string& output, const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  // Filesystem errors go into this code and are never examined: a query that fails counts as "does
  // not exist" or "not the same", so a path that cannot be queried never matches by identity.
  std::error_code ec;
  const fs::path out_path = files::fs_path(output);
  const std::string name = files::utf8_of(out_path.filename());
  // A bare name such as table.csv has an empty parent path, which names no folder to compare; "."
  // stands for the current folder, so writing from inside an input folder is noticed too.
  const fs::path parent = out_path.has_parent_path() ? out_path.parent_path() : fs::path(".");
  const bool exists = fs::exists(out_path, ec);
  // A name that a temporary file of a session file would bear counts as taken as well, not only
  // the session file's own name.
  const auto leftover_of = files::temporary_leftover_of(name);
  for (const auto& dir : dirs) {
    // Comparing by identity needs a file that is there. It finds a session file reached through a
    // link or another spelling of its path, wherever the output path itself lies.
    if (exists) {
      std::vector<std::string> session = codedsession::coded_session_files(dir);
      session.push_back(files::join(dir, files::folder_lock_file_name));
      for (const auto& f : session)
        if (fs::equivalent(out_path, files::fs_path(f), ec)) return f;
    }
    // The name test also covers an output that does not exist yet: nothing would be replaced now,
    // but the table would stand under a name that the session uses. The folder is compared by
    // identity, so the spelling of its path does not matter.
    if (fs::equivalent(parent, files::fs_path(dir), ec) &&
        (codedsession::is_coded_session_file_name(name) || name == files::folder_lock_file_name ||
         (leftover_of && codedsession::is_coded_session_file_name(*leftover_of))))
      return files::join(dir, name);
  }
  return std::nullopt;
}

// The options of the character-level kinematic measures: millimetres from
// --resolution, else from the folders' descriptions, one scale for the table
// (that of the first folder which gives one); each folder whose own differs
// is named.
kinematics::GlyphoraOptions kinematics_options(const CharactersOptions& opt,
                                               const std::vector<std::optional<double>>& units, std::ostream& err) {
  // `units` runs parallel to `opt.dirs`, with an absent entry for a folder that gives no units.
  // Without --resolution, units of (absent, 10, 20) give a table at 10 and a warning for the third
  // folder; with --resolution 10 the scale is the same, and the third folder gets the milder
  // "Using --resolution" line.
  kinematics::GlyphoraOptions options;
  if (opt.resolution) options.lines_per_mm = kinematics::parse_resolution(*opt.resolution);
  // Taken before the loop, because the loop may itself fill in the scale from a folder; afterwards
  // the two origins could no longer be told apart.
  const bool given = options.lines_per_mm.has_value();
  for (std::size_t b = 0; b < opt.dirs.size(); ++b) {
    const auto& per = units[b];
    if (!per) continue;
    if (!options.lines_per_mm) {
      options.lines_per_mm = per;
    } else if (*per != *options.lines_per_mm && given) {
      err << format(
                 "Using --resolution: {} lines per mm for {}, in place of the {} units per mm of its "
                 "session description",
                 *options.lines_per_mm, opt.dirs[b], *per)
          << '\n';
    } else if (*per != *options.lines_per_mm) {
      err << format(
                 "WARNING: {} has {} units per mm, but the table uses the {} of the first folder; give "
                 "--resolution or measure the folders apart",
                 opt.dirs[b], *per, *options.lines_per_mm)
          << '\n';
    }
  }
  return options;
}

}  // namespace

// The folder is tested before it is opened for writing, so a mistyped path gets a plain message
// and exit code 1 and is not handled as a session being written.
int rebuild_characters(const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!is_coded_folder(dir, err)) return 1;
  // Not used by name again, but it must live until the function ends: the characters file is
  // rewritten while the folder is open for writing.
  const auto folder = codedsession::CodedFolder::open_for_writing(dir);
  codedsession::save_characters_file(dir);
  out << format("Rebuilt {}", files::join(dir, codedsession::characters_file_name)) << '\n';
  return 0;
}

// Works as rebuild_characters does, but the result goes to a file of its own beside the present
// strokes table, which stays for comparison.
int recreate_strokes(const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!is_coded_folder(dir, err)) return 1;
  const auto folder = codedsession::CodedFolder::open_for_writing(dir);
  codedsession::recreate_stroke_file(dir);
  out << format("Wrote {}", files::join(dir, codedsession::rebuilt_strokes_file_name)) << '\n';
  return 0;
}

// Checks come first, then the columns are fixed, then the folders are read in the order given and
// their rows appended. Exit code 2 means options that do not fit together or an output that may
// not be written, 1 a folder that cannot be used.
int characters(const CharactersOptions& opt, std::ostream& out, std::ostream& err) {
  if (!opt.blocks.empty() && opt.blocks.size() != opt.dirs.size()) {
    err << format("--blocks gives {} numbers for {} folders", opt.blocks.size(), opt.dirs.size()) << '\n';
    return 2;
  }
  // Coded folders as coded; raw ones through the proposal.
  std::vector<sessions::SessionSource> sources;
  // All folders are opened before the table is begun, so a bad last folder costs no reading of the
  // earlier ones. `sources`, `units`, `participants` and `opt.blocks` are all indexed by a
  // folder's place in `opt.dirs`.
  for (const auto& d : opt.dirs) {
    try {
      sources.push_back(sessions::SessionSource::open(d, opt.proposal));
    } catch (const InvalidValue& e) {
      err << format("{} is neither a coded nor a raw session folder: {}", d, e.what()) << '\n';
      return 1;
    }
  }
  if (opt.output) {
    if (const auto input = input_file_at(*opt.output, opt.dirs)) {
      err << format("Cannot write the table to {}: it would replace {}, a file of a folder it is computed from",
                    *opt.output, *input)
          << '\n';
      return 2;
    }
    // The test above knows the file names of coded sessions; raw folders are handed to the check
    // that the other commands share.
    std::vector<std::string> raw_dirs;
    for (const auto& source : sources)
      if (!source.coded()) raw_dirs.push_back(source.dir());
    if (refuses_session_file(*opt.output, raw_dirs, err)) return 2;
  }
  // A single folder gets a block column only when --blocks numbers it.
  const bool with_block = opt.dirs.size() > 1 || !opt.blocks.empty();
  std::vector<codedsession::ValueGeneratorPtr> generators = codedsession::detail::default_value_generators();
  // Each folder's session description, read once, when a column needs it:
  // its units per millimetre and its participant.
  std::vector<std::optional<double>> units(opt.dirs.size());
  // A folder without a description keeps an empty participant and absent units, and its rows are
  // still written.
  std::vector<std::string> participants(opt.dirs.size());
  if (opt.kinematics || opt.participant_column)
    for (std::size_t b = 0; b < opt.dirs.size(); ++b)
      if (const auto& description = sources[b].description()) {
        units[b] = rawsession::units_per_mm(*description);
        participants[b] = description->participant.id;
      }
  // The character-level kinematic measures after the standard ones.
  if (opt.kinematics) generators.push_back(kinematics::kinematics_generator(kinematics_options(opt, units, err)));
  // How many leading columns are filled by hand and not from a row: 0, 1 or 2. With both, cells 0
  // and 1 hold block and participant, and the row's values start at column 2.
  const std::size_t lead = (with_block ? 1 : 0) + (opt.participant_column ? 1 : 0);
  std::vector<std::string> columns;
  if (with_block) columns.push_back("block");
  if (opt.participant_column) columns.push_back("participant");
  columns.insert(columns.end(), codedsession::fixed_char_columns.begin(), codedsession::fixed_char_columns.end());
  for (const auto& g : generators) columns.insert(columns.end(), g->out_fields().begin(), g->out_fields().end());

  // A file gets the platform's line ends; standard output gets "\n", which
  // the C library turns into them itself where it must.
  const std::string eol = opt.output ? utils::newline() : std::string("\n");
  TableOutput table(opt.output, out);
  csv::append_row(table.text(), columns, eol);
  std::optional<utils::ProgressBar> bar;
  // The bar moves once per folder, so for a single one it would only jump from nothing to full.
  if (opt.progress && opt.output && opt.dirs.size() > 1)
    bar.emplace(static_cast<double>(opt.dirs.size()), "Loading: ", "", true, &err);
  // Reused for every row. This is sound because each row overwrites all cells: the leading ones,
  // then one for each remaining column.
  std::vector<std::string> cells(columns.size());
  for (std::size_t b = 0; b < opt.dirs.size(); ++b) {
    // Without --blocks, three folders become blocks 1, 2 and 3; with --blocks 4 7, two folders
    // become 4 and 7.
    const int block = opt.blocks.empty() ? static_cast<int>(b) + 1 : opt.blocks[b];
    sources[b].for_each([&](const codedsession::CodedTrialPtr& trial) {
      // Sub-trials without characters add no rows, and --rc compares the whole code as text, so
      // case matters.
      if (trial->characters.empty() || (opt.rc && trial->rc.to_string() != *opt.rc)) return;
      // Set before the rows are made, so that whatever reads the block from the trial finds this
      // folder's number.
      trial->block = block;
      const auto rows = codedsession::rows_of_trial(*trial, generators, nullptr);
      for (const auto& [num, row] : rows.items()) {
        std::size_t i = 0;
        if (with_block) cells[i++] = std::to_string(block);
        if (opt.participant_column) cells[i++] = participants[b];
        for (std::size_t c = lead; c < columns.size(); ++c) cells[i++] = row->get(columns[c]).to_string();
        csv::append_row(table.text(), cells, eol);
      }
      table.row_added();
    });
    if (bar) bar->progress(static_cast<double>(b + 1));
  }
  // Reached only when every folder was read without an exception.
  table.commit();
  return 0;
}

int summary(const std::vector<std::string>& dirs, std::ostream& out, std::ostream& err) {
  // All folders are tested before the first is summarised, so a wrong one late in the list does
  // not leave half a report.
  for (const auto& d : dirs)
    if (!is_coded_folder(d, err)) return 1;
  for (const auto& dir : dirs) {
    // Diagnostics of the load are printed as they come, before the figures;
    // the sub-trials are counted one at a time.
    std::map<std::string, std::size_t> codes;
    // A trial coded as sub-trials 1 and 2 is counted once under "Trials" and twice under
    // "Sub-trials".
    std::unordered_set<long long> ids;
    std::size_t n_chars = 0, n_sub_trials = 0, n_points = 0;
    std::vector<std::string> problems;
    codedsession::for_each_trial(
        dir, std::nullopt, nullptr,
        [&](codedsession::CodedTrialPtr t) {
          // The map sorts the codes, so the line reads the same whatever the order of trials;
          // "(none)" comes before codes that begin with a letter.
          ++codes[t->rc.is_empty() ? "(none)" : t->rc.to_string()];
          ids.insert(t->trial_id);
          n_chars += t->characters.size();
          for (const auto& s : t->strokes) n_points += s->trajectory.size();
          ++n_sub_trials;
        },
        problems);
    // Placed before this folder's first figure is printed: if the problems gathered by the load
    // make it throw, no figures of the folder appear.
    codedsession::refuse_inconsistent(dir, problems);
    const std::size_t index_rows = codedsession::load_coded_trials_nums(dir).size();
    out << "Coded session: " << dir << '\n';
    out << "Trials: " << ids.size() << '\n';
    out << "Sub-trials: " << n_sub_trials;
    // Shown only when the counts differ: 12 entries in the index and 11 sub-trials loaded print
    // "Sub-trials: 11 (of 12 in the index)".
    if (index_rows != n_sub_trials) out << " (of " << index_rows << " in the index)";
    out << '\n';
    out << "Result codes:";
    if (codes.empty()) out << " none";
    bool first = true;
    for (const auto& [code, n] : codes) {
      out << (first ? " " : ", ") << code << ' ' << n;
      first = false;
    }
    out << '\n';
    out << "Characters: " << n_chars << '\n';
    out << "Points: " << n_points << '\n';
  }
  return 0;
}

void add_rebuild_characters(CLI::App& app, CommandTable& table) {
  // The parser keeps a reference to this string and fills it after this function has returned; the
  // copy of the pointer in the command's callback keeps it alive until then.
  auto dir = std::make_shared<std::string>();
  auto* cmd =
      app.add_subcommand("rebuild-characters", "Rewrite a coded folder's characters.csv from its trials coded OK");
  cmd->add_option("CODED_DIR", *dir, "Coded session folder")->required();
  table.add(cmd, [dir](const CommandContext& c) { return rebuild_characters(*dir, c.out, c.err); });
}

void add_recreate_strokes(CLI::App& app, CommandTable& table) {
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "recreate-strokes", "Rebuild a coded folder's strokes table from its trajectory files into strokes_new.csv");
  cmd->add_option("CODED_DIR", *dir, "Coded session folder")->required();
  table.add(cmd, [dir](const CommandContext& c) { return recreate_strokes(*dir, c.out, c.err); });
}

void add_characters(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<CharactersOptions>();
  auto* cmd = app.add_subcommand(
      "characters", "One characters table (standard measures) for one or several session folders, loaded as blocks");
  cmd->add_option("DIR", opt->dirs, "Session folders: coded, or raw (coded by the proposal)")->required();
  add_proposal_options(cmd, opt->proposal);
  // The count is compared with the number of folders in characters(), not by the parser.
  cmd->add_option("--blocks", opt->blocks, "Block number of each folder, in order");
  cmd->add_option("--rc", opt->rc, "Only sub-trials with this result code");
  cmd->add_option("-o,--output", opt->output, "Write the table to this file instead of standard output");
  cmd->add_flag("--kinematics", opt->kinematics, "Append the character-level kinematic measures");
  cmd->add_option("--resolution", opt->resolution,
                  "Tablet lines per millimetre (10), or per inch (2540lpi): the kinematic measures also in "
                  "millimetres (by default the session description's units, when it gives them)")
      ->check(resolution);
  cmd->add_flag("--participant-column", opt->participant_column,
                "A participant column (after block) from each folder's session description");
  table.add(cmd, [opt](const CommandContext& c) {
    // The progress setting comes with the context when the command runs, so it is copied here and
    // not bound as an option.
    opt->progress = c.progress;
    return characters(*opt, c.out, c.err);
  });
}

void add_summary(CLI::App& app, CommandTable& table) {
  auto dirs = std::make_shared<std::vector<std::string>>();
  auto* cmd = app.add_subcommand("summary", "Trials, sub-trials, result codes, characters and points of coded folders");
  cmd->add_option("CODED_DIR", *dirs, "Coded session folders")->required();
  table.add(cmd, [dirs](const CommandContext& c) { return summary(*dirs, c.out, c.err); });
}

}  // namespace glyphora::cli
