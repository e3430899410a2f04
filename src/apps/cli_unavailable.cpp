// The commands that a build without Qt and the file-format libraries leaves
// out (the Windows cross build): they say so and fail.

#include "commands.hpp"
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

}  // namespace

int import_session(const ImportOptions&, std::ostream&, std::ostream& err) { return unavailable("import", err); }
int export_inkml(const ExportInkmlOptions&, std::ostream&, std::ostream& err) {
  return unavailable("export-inkml", err);
}
int render(const RenderCommandOptions&, std::ostream&, std::ostream& err) { return unavailable("render", err); }
int report(const ReportOptions&, std::ostream&, std::ostream& err) { return unavailable("report", err); }

}  // namespace glyphora::cli
