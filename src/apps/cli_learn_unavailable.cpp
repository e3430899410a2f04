// `learn` where the build has no learning library (the Windows cross
// builds): it says so and fails; --model works all the same.

#include "commands.hpp"
#include "registry.hpp"

namespace glyphora::cli {

void add_learn(CLI::App& app, CommandTable& table) {
  auto* cmd = app.add_subcommand("learn", "Learn a letters model from coded folders (not in this build)");
  cmd->allow_extras();
  table.add(cmd, [](const CommandContext& c) {
    c.err << "glyphora learn is not part of this build of glyphora (built without the learning library); learn on "
             "a Linux build and use the model here with --model\n";
    return 1;
  });
}

}  // namespace glyphora::cli
