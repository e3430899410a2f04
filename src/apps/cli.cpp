#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "coding/letters.hpp"
#include "commands.hpp"
#include "common/diagnostics.hpp"
#include "common/numformat.hpp"
#include "common/platform.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "kinematics/glyphora_set.hpp"
#include "registry.hpp"

namespace glyphora::cli {

// A trial number is checked as written: a number beyond the range would
// otherwise be clamped to the largest one and reported as a missing trial.
const CLI::Validator trial_number(
    [](std::string& text) -> std::string {
      if (numformat::parse_whole(text)) return {};
      bool digits = !text.empty();
      for (std::size_t i = 0; i < text.size(); ++i)
        digits = digits && ((text[i] >= '0' && text[i] <= '9') || (i == 0 && (text[i] == '-' || text[i] == '+')));
      if (digits) return "the trial number " + text + " is out of range (trial numbers go up to 9223372036854775807)";
      return "the trial number \"" + text + "\" is not a whole number";
    },
    "TRIAL");

// A fraction strictly between 0 and 1, as the segmentation's overlap must be.
const CLI::Validator open_fraction(
    [](std::string& text) -> std::string {
      const auto v = numformat::parse_decimal(text);
      if (v && *v > 0 && *v < 1) return {};
      return "must be a fraction strictly between 0 and 1, got " + text;
    },
    "FRACTION");

// Written as decimal numbers (no "inf" or "nan", which CLI11 would take).
const CLI::Validator positive_number(
    [](std::string& text) -> std::string {
      const auto v = numformat::parse_decimal(text);
      if (v && *v > 0) return {};
      return "must be a number above 0, got \"" + text::shown(text) + "\"";
    },
    "POSITIVE");

const CLI::Validator non_negative_number(
    [](std::string& text) -> std::string {
      const auto v = numformat::parse_decimal(text);
      if (v && *v >= 0) return {};
      return "must be a number, 0 or above, got \"" + text::shown(text) + "\"";
    },
    "NONNEGATIVE");

const CLI::Validator resolution(
    [](std::string& text) -> std::string {
      if (kinematics::parse_resolution(text)) return {};
      return "must be lines per millimetre (10) or lines per inch (2540lpi), got \"" + text::shown(text) + "\"";
    },
    "RESOLUTION");

CLI::Validator choice_of(std::vector<std::pair<std::string, std::string>> words) {
  std::string names;
  for (std::size_t i = 0; i < words.size(); ++i)
    names += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i].first;
  std::string listed;
  for (const auto& [word, value] : words) listed += (listed.empty() ? "" : "|") + word;
  return CLI::Validator(
      [words, names](std::string& text) -> std::string {
        for (const auto& [word, value] : words)
          if (text == word) {
            text = value;
            return {};
          }
        return "must be " + names + ", got \"" + text::shown(text) + "\"";
      },
      listed);
}

CLI::Validator proposal_choice() {
  return choice<coding::Proposal>({{"default", coding::Proposal::standard}, {"letters", coding::Proposal::letters}});
}

void add_model_option(CLI::App* cmd, std::string& model) {
  cmd->add_option("--model", model,
                  "A letters model (glyphora learn): the letters proposal cuts where it scores letters beginning");
}

CLI::Validator join_choice() {
  return choice<coding::JoinConvention>({{"letter", coding::JoinConvention::by_letter},
                                         {"foot", coding::JoinConvention::foot},
                                         {"top", coding::JoinConvention::top}});
}

void add_join_option(CLI::App* cmd, coding::JoinConvention& join) {
  cmd->add_option("--join", join,
                  "The letters proposal without a model: a letter begins inside a join by the letter (letter), at "
                  "its foot (foot) or at its top (top)")
      ->transform(join_choice())
      ->default_str("letter");
}

void add_proposal_options(CLI::App* cmd, sessions::ProposalChoice& choice) {
  cmd->add_option("--proposal", choice.proposal,
                  "For raw folders: default (strokes grouped by their horizontal overlap), or letters (the ink cut "
                  "into the target's letters)")
      ->transform(proposal_choice())
      ->default_str("default");
  cmd->add_option("--overlap", choice.overlap,
                  "For raw folders: strokes overlapping horizontally by at least this fraction join one character")
      ->check(open_fraction)
      ->capture_default_str();
  add_model_option(cmd, choice.model);
  add_join_option(cmd, choice.join);
}

std::string proposal_words(const sessions::ProposalChoice& choice) {
  std::string out;
  if (choice.proposal != coding::Proposal::standard) out += " --proposal " + std::string(coding::name(choice.proposal));
  if (choice.overlap != coding::default_max_within_char_overlap) out += " --overlap " + numformat::repr(choice.overlap);
  if (!choice.model.empty()) out += " --model " + choice.model;
  if (choice.join != coding::JoinConvention::by_letter) out += " --join " + std::string(coding::name(choice.join));
  return out;
}

namespace {

// Every option that takes a decimal number refuses what is not one: CLI11
// reads "nan" and "inf" as numbers, and a NaN passes every range check.
const CLI::Validator decimal_number(
    [](std::string& text) -> std::string {
      if (numformat::parse_decimal(text)) return {};
      return "must be a number, got \"" + text::shown(text) + "\"";
    },
    "");

void require_decimal_numbers(CLI::App& app) {
  for (CLI::Option* option : app.get_options())
    if (option->get_type_name().rfind("FLOAT", 0) == 0) option->check(decimal_number);
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) require_decimal_numbers(*command);
}

}  // namespace

int CommandTable::run(const CLI::App& app, const CommandContext& context) const {
  for (const CLI::App* command : app.get_subcommands())
    if (const auto it = runners_.find(command); it != runners_.end()) return it->second(context);
  return 0;
}

namespace {

int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Glyphora: checking and analysis of handwriting session folders", "glyphora"};
  app.set_version_flag("--version", "glyphora " + version_text());
  app.require_subcommand(1);
  bool verbose = false;
  app.add_flag("--verbose", verbose,
               "List every warning of the folders read; by default each kind is counted and its first three shown");
  CommandTable commands;
  for (const auto add : {add_validate_raw, add_segment, add_autocode, add_rebuild_characters, add_recreate_strokes,
                         add_characters, add_import, add_kinematics, add_export, add_export_inkml, add_render,
                         add_report, add_agree, add_summary, add_learn})
    add(app, commands);
  require_decimal_numbers(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints help or the version to `out` (exit 0), or the usage error to
    // `err`; usage errors exit with 2, as command-line tools conventionally do.
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  // Bars go to standard error, and only to a terminal.
  const CommandContext context{out, err, &err == &std::cerr && platform::stderr_is_terminal()};
  // Standard output carries the command's table or summary only: warnings
  // and errors of the loaders go to standard error, summarised by kind.
  diag::Summary diagnostics;
  try {
    const int code = commands.run(app, context);
    diagnostics.flush(err, verbose);
    return code;
  } catch (const std::exception& e) {
    diagnostics.flush(err, verbose);
    err << e.what() << '\n';
    return 1;
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const int code = run_command(argc, argv, out, err);
  // A table cut short by a full disk or a closed pipe must not pass for a
  // whole one: the exit status says that the output is incomplete.
  const bool failed_before = !out;
  errno = 0;
  out.flush();
  if (!out) {
    const int why = errno;
    err << "Cannot write the output" << (failed_before || why == 0 ? "" : std::string(": ") + std::strerror(why))
        << "; what was written is incomplete" << '\n';
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace glyphora::cli
