// `learn`: a letters model from coded folders (the learning module), written
// as our own file of trees, which the proposal reads without the learning
// library.

#include "coding/letters_model.hpp"
#include "commands.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "learning/letters_learning.hpp"
#include "registry.hpp"

namespace glyphora::cli {

namespace {

// Wraps the learning module's options of the same name, which are passed on whole, with the
// folders and output path that only the command needs.
struct LearnOptions {
  std::vector<std::string> dirs;
  std::string output;
  learning::LearnOptions learning;
};

// Returns 2 for a refused output path and 1 when learning throws InvalidValue, whose message is
// printed; other exceptions pass to the caller.
int learn(const LearnOptions& opt, std::ostream& out, std::ostream& err) {
  // Asked before learning, so a long run is not spent on a path that would be refused at the end.
  if (refuses_session_file(opt.output, opt.dirs, err)) return 2;
  learning::Learned learned;
  try {
    learned = learning::learn_letters_model(opt.dirs, opt.learning);
  } catch (const InvalidValue& e) {
    err << e.what() << '\n';
    return 1;
  }
  // Reached only with a finished model, so failed learning leaves an existing output file
  // untouched.
  files::write_output(opt.output, coding::letters_model_text(learned.model));
  out << format("Learned {} from {} words ({} letters, {} places to cut) of {} folders", opt.output,
                learned.model.words, learned.model.letters, learned.places, opt.dirs.size())
      << '\n';
  return 0;
}

}  // namespace

void add_learn(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<LearnOptions>();
  auto* cmd = app.add_subcommand("learn", "Learn a letters model from coded folders: where the coders begin letters");
  cmd->add_option("CODED_DIR", opt->dirs, "Coded session folders: their words coded OK are learned from")->required();
  cmd->add_option("-o,--output", opt->output, "The model file to write (JSON)")->required();
  // Range includes both ends: 1 and 5000 pass, 0 is rejected while parsing. The default in the
  // help is read from the field itself, so it follows a change of the initial value.
  cmd->add_option("--rounds", opt->learning.rounds, "Boosting rounds (trees)")
      ->check(CLI::Range(1, 5000))
      ->capture_default_str();
  cmd->add_option("--depth", opt->learning.depth, "Depth of each tree")
      ->check(CLI::Range(1, 12))
      ->capture_default_str();
  cmd->add_option("--eta", opt->learning.eta, "Learning rate")->check(CLI::Range(0.001, 1.0))->capture_default_str();
  table.add(cmd, [opt](const CommandContext& c) { return learn(*opt, c.out, c.err); });
}

}  // namespace glyphora::cli
