#pragma once
// Runs the glyphora command line in-process, as a test would type it.

#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace glyphora::testing {

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

inline CliResult run_cli(std::vector<std::string> args) {
  args.insert(args.begin(), "glyphora");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = glyphora::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

}  // namespace glyphora::testing
