// Coding a whole raw session without the window: every trial's unedited
// default segmentation is saved as sub-trial 1 through the same save as the
// coding window's.

#include <algorithm>
#include <filesystem>
#include <set>

#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "coding/coding_session.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "rawsession/reader.hpp"
#include "registry.hpp"
#include "sessions/session_source.hpp"

namespace fs = std::filesystem;

namespace glyphora::cli {

namespace {

bool is_code(const std::string& rc) {
  if (rc.empty()) return false;
  for (char c : rc)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

bool same_folder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(files::fs_path(a), files::fs_path(b), ec);
}

// What the coded folder holds already: with --resume, the trials a resumed
// run passes over; with --overwrite, nothing, once the session's files are
// gone. Absent (and a message) when the folder may not be used.
std::optional<std::vector<long long>> trials_to_pass_over(const AutocodeOptions& opt, std::ostream& out,
                                                          std::ostream& err) {
  const std::string index = codedsession::trial_index_filename(opt.coded_dir);
  std::vector<long long> done;  // trials a resumed run passes over
  if (files::is_regular_file(index) && opt.resume) {
    if (!codedsession::is_coded_session_folder(opt.coded_dir)) {
      err << format("{} holds a trials.csv that is not a coded trial index", opt.coded_dir) << '\n';
      return std::nullopt;
    }
    // Every trial with a row is whole (opening the folder rolled back a save
    // cut short) and may hold a coder's work: only trials without one are coded.
    done = codedsession::load_coded_trials_nums(opt.coded_dir);
  } else if (files::is_regular_file(index)) {
    if (!opt.overwrite) {
      err << format("{} already holds a trial index; use --overwrite to empty it first, or --resume to go on",
                    opt.coded_dir)
          << '\n';
      return std::nullopt;
    }
    if (!codedsession::is_coded_session_folder(opt.coded_dir)) {
      err << format("{} holds a trials.csv that is not a coded trial index; it will not be emptied", opt.coded_dir)
          << '\n';
      return std::nullopt;
    }
    for (const std::string& kept : codedsession::delete_coded_session_files(opt.coded_dir))
      out << format("Kept {}: not a file of a coded session", kept) << '\n';
  }
  return done;
}

// The proposal to code with, its letters model's file and its join
// convention: a resumed folder goes on with the ones it was coded with,
// also when the run before was stopped before it saved a trial. Absent (and
// a message) when others are asked for.
struct FolderProposal {
  coding::Proposal proposal;
  std::string model;
  coding::JoinConvention join;
};
std::optional<FolderProposal> proposal_to_code_with(const AutocodeOptions& opt, const std::vector<long long>& done,
                                                    std::ostream& err) {
  coding::JoinConvention join = opt.join.value_or(coding::JoinConvention::by_letter);
  coding::Proposal proposal =
      opt.model.empty() ? opt.proposal.value_or(coding::Proposal::standard) : coding::Proposal::letters;
  std::string model = opt.model;
  const bool has_proposal = files::is_regular_file(files::join(opt.coded_dir, codedsession::coding_file_name));
  if (opt.resume && (!done.empty() || has_proposal)) {
    const coding::Proposal earlier = coding::folder_proposal(opt.coded_dir);
    const std::string earlier_model = coding::folder_letters_model(opt.coded_dir);
    const coding::JoinConvention earlier_join = coding::folder_join(opt.coded_dir);
    if ((opt.proposal && *opt.proposal != earlier) || (opt.join && *opt.join != earlier_join) ||
        (!opt.model.empty() && opt.model != earlier_model &&
         (earlier_model.empty() || files::read_file(opt.model) != files::read_file(earlier_model)))) {
      err << format("{} was coded with the {} proposal{}; resume it with that one, or use --overwrite", opt.coded_dir,
                    std::string(coding::name(earlier)), earlier_model.empty() ? "" : " and its letters model")
          << '\n';
      return std::nullopt;
    }
    proposal = earlier;
    model = earlier_model;
    join = earlier_join;
  }
  return FolderProposal{proposal, model, join};
}

}  // namespace

int autocode(const AutocodeOptions& opt, std::ostream& out, std::ostream& err) {
  if (auto why = rawsession::why_not_a_raw_folder(opt.raw_dir)) {
    err << *why << '\n';
    return 1;
  }
  // A model named is read first: a damaged one is refused before the folder changes.
  if (!opt.model.empty()) (void)sessions::load_letters_model(opt.model);
  // Emptying the coded folder must never reach the raw data.
  if (same_folder(opt.raw_dir, opt.coded_dir)) {
    err << format("The coded folder {} is the raw session folder; choose another folder", opt.coded_dir) << '\n';
    return 1;
  }
  std::error_code ec;
  fs::create_directories(files::fs_path(opt.coded_dir), ec);
  if (ec) {
    err << format("Cannot create folder {}: {}", opt.coded_dir, ec.message()) << '\n';
    return 1;
  }
  // One writer at a time: a second run into the folder is refused here,
  // before it reads or deletes anything; a save that a kill cut short is
  // rolled back, and leftovers of killed rewrites go.
  auto folder = codedsession::CodedFolder::open_for_writing(opt.coded_dir);
  const auto done = trials_to_pass_over(opt, out, err);
  if (!done) return 1;
  const auto proposal = proposal_to_code_with(opt, *done, err);
  if (!proposal) return 1;
  const auto letters_model = sessions::load_letters_model(proposal->model);
  coding::set_folder_proposal(opt.coded_dir, proposal->proposal, proposal->model, proposal->join);
  codedsession::copy_session_description(opt.raw_dir, opt.coded_dir);
  const std::set<long long> already_coded(done->begin(), done->end());
  coding::CodingSettings settings;
  settings.max_within_char_overlap = opt.overlap;
  settings.proposal = proposal->proposal;
  settings.letters_model = letters_model;
  settings.join = proposal->join;
  // The session is read, coded and saved a group of trials at a time: its
  // memory is that of a group, and each group reaches the disk with one
  // flush, under one journal.
  std::vector<rawsession::RawTrialPtr> group;
  std::size_t n_trials = 0, n_empty = 0;
  auto code_group = [&] {
    if (group.empty()) return;
    std::vector<std::string> names;
    for (const auto& t : group)
      if (!already_coded.count(t->trial_id))
        names.push_back(files::utf8_of(
            files::fs_path(codedsession::create_traj_file_name(opt.coded_dir, 1, *t, t->trial_id)).filename()));
    folder.begin_group(names);
    // Coded as a coder who accepts every proposal would: through the session.
    coding::CodingSession session(group, folder, settings, already_coded);
    while (session.next_trial()) {
      const coding::TrialCoding& coding = session.coding();
      std::string response;
      if (opt.response == AutocodeResponse::target) {
        const std::string target = coding.trial().stim_chars();
        if (text::count_letters(target) == static_cast<std::size_t>(coding::response_length(coding.part())))
          response = target;
      }
      (void)session.accept(response, opt.rc);
      session.forwards();
    }
    n_empty += session.saved_without_ink();
    folder.end_group();
    group.clear();
  };
  std::optional<utils::ProgressBar> bar;
  rawsession::for_each_trial(
      opt.raw_dir,
      [&](rawsession::RawTrialPtr t) {
        if (t->samples.empty()) return;  // nothing to code
        ++n_trials;
        group.push_back(std::move(t));
        if (group.size() >= std::max<std::size_t>(1, opt.flush_every)) code_group();
      },
      [&](double fraction) {
        if (!opt.progress) return;
        if (!bar) bar.emplace(1.0, "Coding: ", "", true, &err);
        bar->progress(fraction);
      });
  code_group();
  if (bar) bar->progress(1.0);
  out << format("Coded {} trials ({} empty) into {}", n_trials, n_empty, opt.coded_dir) << '\n';
  return 0;
}

void add_autocode(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<AutocodeOptions>();
  auto* cmd = app.add_subcommand("autocode",
                                 "Code a whole raw session with the proposed segmentation, every trial as sub-trial 1");
  cmd->add_option("RAW_DIR", opt->raw_dir, "Raw session folder")->required();
  cmd->add_option("CODED_DIR", opt->coded_dir, "Coded session folder (created when missing)")->required();
  cmd->add_option("--overlap", opt->overlap, "Overlap fraction of the segmentation")
      ->check(open_fraction)
      ->capture_default_str();
  const CLI::Validator result_code(
      [](std::string& rc) -> std::string {
        return is_code(rc) ? std::string()
                           : "must be a code of letters and underscores, got \"" + text::shown(rc) + "\"";
      },
      "CODE");
  cmd->add_option("--rc", opt->rc, "Result code of trials with ink")->check(result_code)->capture_default_str();
  cmd->add_option("--response", opt->response,
                  "target: the target's letters when they match the number of characters; empty: no response")
      ->transform(choice<AutocodeResponse>({{"target", AutocodeResponse::target}, {"empty", AutocodeResponse::empty}}))
      ->default_str("empty");
  cmd->add_option(
         "--proposal", opt->proposal,
         "default: strokes grouped by their horizontal overlap; letters: the ink cut into the target's letters "
         "(kept with the coded folder; --resume goes on with the folder's)")
      ->transform(proposal_choice());
  add_model_option(cmd, opt->model);
  cmd->add_option("--join", opt->join,
                  "The letters proposal without a model: a letter begins inside a join by the letter (letter), at its "
                  "foot (foot) or at its top (top); kept with the coded folder")
      ->transform(join_choice());
  cmd->add_option("--flush-every", opt->flush_every,
                  "Make the coded folder durable every this many trials: a kill or a power loss loses at most the "
                  "trials since, which --resume codes again")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_flag("--overwrite", opt->overwrite, "Empty a coded folder that already holds coding");
  cmd->add_flag("--resume", opt->resume,
                "Go on with a coded folder that an interrupted run (or a coder) left: trials already saved are kept "
                "as they are, only trials without a row are coded");
  table.add(cmd, [opt](const CommandContext& c) {
    opt->progress = c.progress;
    return autocode(*opt, c.out, c.err);
  });
}

}  // namespace glyphora::cli
