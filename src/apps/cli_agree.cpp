// `agree`: how well two codings of one session agree, or how much a coder
// changed the proposed segmentation.

#include "analysis/agreement.hpp"
#include "codedsession/folder.hpp"
#include "coding/segmentation.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "registry.hpp"
#include "sessions/session_source.hpp"

namespace glyphora::cli {

// Sub-trial by sub-trial: a long session is never held whole. A coded
// sub-trial of the index that cannot be read is refused, as everywhere.
agreement::Coding load_coding(const sessions::SessionSource& source, bool progress, std::ostream& err) {
  agreement::CodingBuilder builder(
      source.coded()
          ? source.dir()
          : format("the {} proposal for {}", std::string(coding::name(source.proposal().proposal)), source.dir()),
      !source.coded());
  LoadingBar bar(progress && !source.coded(), err);
  source.for_each_with_file(
      [&](const codedsession::CodedTrialPtr& t, const std::string& file) {
        // A raw trial without samples has nothing a coder could code.
        if (source.coded() || !t->samples().empty()) builder.add(*t, file);
      },
      bar.hear());
  return builder.finish();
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
  const agreement::Coding a = load_coding(sessions::SessionSource::open(opt.a), false, err);
  const agreement::Coding b =
      load_coding(sessions::SessionSource::open(
                      opt.b, {opt.proposal.value_or(coding::Proposal::standard), opt.overlap, opt.model, opt.join}),
                  opt.progress, err);
  agreement::Options options;
  options.tolerance_s = opt.tolerance_ms / 1000;
  const agreement::Result result = agreement::compare(a, b, options);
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
