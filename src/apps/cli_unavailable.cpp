// The commands that a build without Qt and the file-format libraries leaves
// out (the Windows cross build): they say so and fail.

#include "commands.hpp"
#include "registry.hpp"
#include "common/strfmt.hpp"

namespace glyphora::cli {

namespace {

int unavailable(const char* command, std::ostream& err) {
  err << format("glyphora {} is not part of this build of glyphora (built without Qt and the file-format "
                "libraries); use a full build",
                command)
      << '\n';
  return 1;
}

// The command is listed, takes any arguments and fails.
void add_unavailable(CLI::App& app, CommandTable& table, const char* command, const char* description) {
  auto* cmd = app.add_subcommand(command, description);
  cmd->allow_extras();
  table.add(cmd, [command](const CommandContext& c) { return unavailable(command, c.err); });
}

}  // namespace

void add_import(CLI::App& app, CommandTable& table) {
  add_unavailable(app, table, "import", "Make a raw session folder from other recorders' files (not in this build)");
}
void add_export_inkml(CLI::App& app, CommandTable& table) {
  add_unavailable(app, table, "export-inkml", "Write a session folder as an InkML file (not in this build)");
}
void add_render(CLI::App& app, CommandTable& table) {
  add_unavailable(app, table, "render", "Draw one trial as a picture (not in this build)");
}
void add_report(CLI::App& app, CommandTable& table) {
  add_unavailable(app, table, "report", "Write an HTML page on session folders (not in this build)");
}

}  // namespace glyphora::cli
