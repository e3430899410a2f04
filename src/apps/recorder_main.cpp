// GlyphoraRecorder: loads the tablet library first (without it nothing can be
// recorded), then runs the recording window.

#include <exception>
#include <iostream>

#include "common/diagnostics.hpp"
#include "ui/prompts.hpp"

#include "recording/ui/recorder.hpp"
#include "tablet/wintab.hpp"

int main(int argc, char** argv) {
  try {
    // The notice is registered before load_library so that it is in place when loading starts. It
    // makes sure an application object exists before it opens a dialog, because run has not been
    // reached yet.
    glyphora::tablet::wintab::set_missing_library_notice([] {
      glyphora::ui::ensure_application();
      glyphora::ui::prompter().critical(nullptr, "Couldn't Load wintab32.dll file!",
                                        "wintab32.dll file couldn't be found. \nTry to install/reinstall Tablet drivers.");
    });
    glyphora::tablet::wintab::load_library();
    return glyphora::recording::ui::run(argc, argv);
  } catch (const glyphora::tablet::wintab::DeviceRefused& e) {
    // A refused configuration is shown in a dialog as well as on the diagnostic stream and exits
    // with 2; other exceptions give only the line and 1.
    glyphora::diag::err() << e.what() << '\n';
    glyphora::ui::ensure_application();
    glyphora::ui::prompter().critical(nullptr, "Tablet configuration refused", QString::fromStdString(e.what()));
    return 2;
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    return 1;
  }
}
