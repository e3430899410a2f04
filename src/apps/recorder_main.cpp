// GlyphoraRecorder: loads the tablet library first (without it nothing can be
// recorded), then runs the recording window.

#include <exception>
#include <iostream>

#include "common/diagnostics.hpp"

#include "recorder/ui/recorder.hpp"
#include "recorder/ui/wintab.hpp"

int main(int argc, char** argv) {
  try {
    glyphora::recorder::wintab::load_library();
    return glyphora::recorder::run(argc, argv);
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    return 1;
  }
}
