// `agree`: how well two codings of one session agree, or how much a coder
// changed the proposed segmentation.

#include <exception>
#include <optional>
#include <sstream>

#include "analysis/agreement.hpp"
#include "common/diagnostics.hpp"
#include "codedsession/folder.hpp"
#include "coding/segmentation.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"
#include "common/utils.hpp"
#include "registry.hpp"
#include "sessions/session_source.hpp"

namespace glyphora::cli {

namespace {

// What the summary calls a folder's coding.
std::string coding_name(const sessions::SessionSource& source) {
  return source.coded() ? source.dir()
                        : format("the {} proposal for {}", std::string(coding::name(source.proposal().proposal)),
                                 source.dir());
}

// A folder's trials as they become whole: once every sub-trial that the
// index names for a trial has been read (a raw folder's trials at once).
void for_each_trial_coding(const sessions::SessionSource& source, bool progress, std::ostream& err,
                           const std::function<void(agreement::TrialCoding&&)>& each) {
  agreement::CodingBuilder builder(coding_name(source), !source.coded());
  codedsession::WholeTrials whole;
  if (source.coded()) whole = codedsession::WholeTrials(source.dir());
  LoadingBar bar(progress && !source.coded(), err);
  source.for_each_with_file(
      [&](const codedsession::CodedTrialPtr& t, const std::string& file) {
        // A raw trial without samples has nothing a coder could code.
        if (!source.coded() && t->samples().empty()) return;
        builder.add(*t, file);
        if (whole.completes(t->trial_id)) each(builder.take(t->trial_id));
      },
      bar.hear());
  for (const long long id : whole.unfinished())
    if (auto rest = builder.take(id); !rest.subs.empty()) each(std::move(rest));
}

}  // namespace

// The two folders read side by side, B on a thread of its own, and compared
// trial by trial as both have given it: a long session is never held whole,
// only the trials that one folder has given and the other not yet. B's
// console lines come after A's, as a reading of one folder after the other
// gives them.
agreement::Result compare_folders(const sessions::SessionSource& a, const sessions::SessionSource& b, bool progress,
                                  const agreement::Options& options, bool keep_trials, std::ostream& err,
                                  std::string* not_one_session) {
  agreement::Comparison comparison({coding_name(a), !a.coded(), {}}, {coding_name(b), !b.coded(), {}}, options,
                                   keep_trials);
  std::ostringstream b_lines;
  tasks::ReadAhead<agreement::TrialCoding> from_b(16, [&](const auto& give) {  // trials of B read ahead of A
    const diag::UseSinks sinks({&b_lines, &b_lines});
    for_each_trial_coding(b, progress, err, [&](agreement::TrialCoding&& t) { give(std::move(t)); });
  });
  // Trials that are not of one session are named only once both folders
  // have been read whole, so that a folder's own fault is named first.
  std::exception_ptr differ;
  auto compare = [&](auto add) {
    if (differ) return;
    try {
      add();
    } catch (const InvalidValue&) {
      differ = std::current_exception();
    }
  };
  // One trial of B for each of A, and the rest at the end.
  auto take_b = [&] {
    std::optional<agreement::TrialCoding> t = from_b.next();
    if (!t) return false;
    compare([&] { comparison.add_b(std::move(*t)); });
    return true;
  };
  try {
    for_each_trial_coding(a, false, err, [&](agreement::TrialCoding&& t) {
      compare([&] { comparison.add_a(std::move(t)); });
      take_b();
    });
    while (take_b()) {
    }
  } catch (...) {
    from_b.stop();
    diag::out() << b_lines.str();
    throw;
  }
  from_b.stop();
  diag::out() << b_lines.str();
  if (from_b.failure()) std::rethrow_exception(from_b.failure());
  if (differ && not_one_session) {
    try {
      std::rethrow_exception(differ);
    } catch (const InvalidValue& e) {
      *not_one_session = e.what();
      return {};
    }
  }
  if (differ) std::rethrow_exception(differ);
  return comparison.finish();
}

int agree(const AgreeOptions& opt, std::ostream& out, std::ostream& err) {
  if (opt.output && opt.per_trial && files::same_file(*opt.output, *opt.per_trial)) {
    err << format("-o and --per-trial name the same file ({} and {})", *opt.output, *opt.per_trial) << '\n';
    return 2;
  }
  for (const auto* file : {&opt.output, &opt.per_trial})
    if (*file && refuses_session_file(**file, {opt.a, opt.b}, err)) return 2;
  if (!codedsession::is_coded_session_folder(opt.a)) {
    err << format("{} is not a coded session folder: A must be one (the reference coding)", opt.a) << '\n';
    return 1;
  }
  codedsession::SessionFolder b_folder;
  try {
    b_folder = codedsession::open_session(opt.b);
  } catch (const InvalidValue& e) {
    err << format("{} is neither a coded nor a raw session folder: {}", opt.b, e.what()) << '\n';
    return 1;
  }
  const bool b_coded = b_folder.coded();
  if (b_coded && (opt.proposal || !opt.model.empty())) {
    err << format("--proposal compares A with the proposal for a raw folder, but {} is a coded folder", opt.b) << '\n';
    return 2;
  }
  if (!b_coded && !opt.proposal && opt.model.empty()) {
    err << format(
               "{} is a raw session folder: give --proposal default (or letters) to compare A with its proposed "
               "segmentation",
               opt.b)
        << '\n';
    return 2;
  }
  const auto source_a = sessions::SessionSource::open(opt.a);
  const auto source_b = sessions::SessionSource::open(
      opt.b, {opt.proposal.value_or(coding::Proposal::standard), opt.overlap, opt.model, opt.join});
  agreement::Options options;
  options.tolerance_s = opt.tolerance_ms / 1000;
  // The rows of the trials are kept only for the table of them.
  const agreement::Result result =
      compare_folders(source_a, source_b, opt.progress, options, opt.per_trial.has_value(), err);
  const agreement::Coding a{coding_name(source_a), !source_a.coded(), {}};
  const agreement::Coding b{coding_name(source_b), !source_b.coded(), {}};
  // Everything is computed before anything is written.
  const std::string eol = utils::newline();
  if (opt.per_trial) {
    files::write_output(*opt.per_trial, agreement::per_trial_csv(result, b, eol));
    err << format("Wrote {}", *opt.per_trial) << '\n';
  }
  if (opt.output) {
    files::write_output(*opt.output, agreement::summary_csv(result, a, b, options, eol));
    err << format("Wrote {}", *opt.output) << '\n';
  }
  out << agreement::summary_text(result, a, b, options);
  return 0;
}

void add_agree(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<AgreeOptions>();
  auto* cmd = app.add_subcommand("agree",
                                 "How well two codings of one session agree: character boundaries, characters, "
                                 "corrections, result codes and responses");
  cmd->add_option("A", opt->a, "Coded session folder: the reference")->required();
  cmd->add_option("B", opt->b, "Coded session folder of the same raw session, or the raw folder (with --proposal)")
      ->required();
  cmd->add_option("--proposal", opt->proposal, "B is a raw folder and this proposal codes it")
      ->transform(proposal_choice());
  cmd->add_option("--tolerance-ms", opt->tolerance_ms,
                  "Boundaries of A and B at most this far apart (milliseconds) can be paired")
      ->check(non_negative_number)
      ->capture_default_str();
  cmd->add_option("--overlap", opt->overlap, "Overlap fraction of the proposal's segmentation")
      ->check(open_fraction)
      ->capture_default_str();
  add_model_option(cmd, opt->model);
  add_join_option(cmd, opt->join);
  cmd->add_option("--per-trial", opt->per_trial, "Also write a table with one row per trial to this CSV file");
  cmd->add_option("-o,--output", opt->output, "Also write the summary as a one-row CSV file");
  table.add(cmd, [opt](const CommandContext& c) {
    opt->progress = c.progress;
    return agree(*opt, c.out, c.err);
  });
}

}  // namespace glyphora::cli
