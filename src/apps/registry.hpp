#pragma once
// How the commands join the glyphora tool: each adds its subcommand with its
// options (fixed choices turned into enums, ranges checked by the parser, so
// that a bad value is a usage error before anything runs) and what runs it.

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sessions/session_source.hpp"

namespace glyphora::cli {

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // bars may be drawn on err
};

class CommandTable {
 public:
  using Runner = std::function<int(const CommandContext&)>;
  void add(const CLI::App* command, Runner run) { runners_.emplace(command, std::move(run)); }
  // Runs the subcommand that was parsed.
  int run(const CLI::App& app, const CommandContext& context) const;

 private:
  std::map<const CLI::App*, Runner> runners_;
};

// Checks that several commands share.
extern const CLI::Validator trial_number;   // a whole trial number, its range named when beyond it
extern const CLI::Validator open_fraction;  // a fraction strictly between 0 and 1
extern const CLI::Validator positive_number;      // a finite decimal number above 0
extern const CLI::Validator non_negative_number;  // a finite decimal number, 0 or above
extern const CLI::Validator resolution;     // lines per millimetre ("10") or per inch ("2540lpi")

// One of a few words, turned into the value it stands for (an enum's, or a
// number): a usage error that names the words otherwise.
CLI::Validator choice_of(std::vector<std::pair<std::string, std::string>> words);
template <typename T>
CLI::Validator choice(const std::vector<std::pair<std::string, T>>& words) {
  std::vector<std::pair<std::string, std::string>> as_text;
  for (const auto& [word, value] : words) {
    if constexpr (std::is_enum_v<T>)
      as_text.emplace_back(word, std::to_string(static_cast<std::underlying_type_t<T>>(value)));
    else
      as_text.emplace_back(word, CLI::detail::to_string(value));
  }
  return choice_of(std::move(as_text));
}

// The proposals by their names on the command line.
CLI::Validator proposal_choice();
// letter, foot or top.
CLI::Validator join_choice();
// --proposal and --overlap, alike on every command that reads a raw
// folder's trials as sub-trials.
void add_proposal_options(CLI::App* cmd, sessions::ProposalChoice& choice);
// --model, which the proposal options include.
void add_model_option(CLI::App* cmd, std::string& model);
void add_join_option(CLI::App* cmd, coding::JoinConvention& join);
// The two as the command line gives them, for a sidecar's command: nothing
// for the defaults.
std::string proposal_words(const sessions::ProposalChoice& choice);

// One command each; the tool adds them in this order, which its help keeps.
void add_validate_raw(CLI::App& app, CommandTable& table);
void add_segment(CLI::App& app, CommandTable& table);
void add_autocode(CLI::App& app, CommandTable& table);
void add_rebuild_characters(CLI::App& app, CommandTable& table);
void add_recreate_strokes(CLI::App& app, CommandTable& table);
void add_characters(CLI::App& app, CommandTable& table);
void add_import(CLI::App& app, CommandTable& table);
void add_kinematics(CLI::App& app, CommandTable& table);
void add_export(CLI::App& app, CommandTable& table);
void add_export_inkml(CLI::App& app, CommandTable& table);
void add_render(CLI::App& app, CommandTable& table);
void add_report(CLI::App& app, CommandTable& table);
void add_agree(CLI::App& app, CommandTable& table);
void add_summary(CLI::App& app, CommandTable& table);
void add_learn(CLI::App& app, CommandTable& table);

}  // namespace glyphora::cli
