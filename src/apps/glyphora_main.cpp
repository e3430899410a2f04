/*
 * Converts the process arguments to UTF-8 strings and passes them, with the standard output and
 * error streams, to the command runner, whose result is the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"

int main(int argc, char** argv) {
  glyphora::platform::use_utf8_console();
  glyphora::files::remove_temporaries_when_interrupted();
  const std::vector<std::string> args = glyphora::platform::utf8_arguments(argc, argv);
  // These pointers borrow from args, so args must stay unchanged until run returns.
  std::vector<const char*> pointers;
  for (const auto& a : args) pointers.push_back(a.c_str());
  return glyphora::cli::run(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr);
}
