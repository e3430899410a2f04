#pragma once
// The `glyphora` command line: analysis and checking commands over session
// folders. Kept apart from main() so that tests can run it in-process.

#include <ostream>

namespace glyphora::cli {

// Runs one command line; returns the process exit code. Normal output goes to
// `out`, failures to `err`.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace glyphora::cli
