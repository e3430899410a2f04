// Writes a raw session folder from a seed, for examples and benchmarks.
#include <cstdlib>
#include <iostream>
#include <string>

#include "corpus.hpp"

// Turns the command line into generator options, writes one session and prints how much was
// written. Options may come in any order, and the repeatable ones add to a list. The exit code is
// 2 for a usage error, 1 when writing throws, and 0 on success or after the help text.
int main(int argc, char** argv) {
  glyphora::corpus::RawSessionOptions options;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the option's argument and moves `i` past it, so the loop does not read it again: for
    // `--seed 5` at i = 1 it returns argv[2], and the loop goes on at 3.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << a << '\n';
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--trials") options.n_trials = std::stoi(value());
    else if (a == "--samples") options.samples_per_trial = std::stoi(value());
    else if (a == "--seed") options.seed = std::stoull(value());
    else if (a == "--empty") options.empty_trials.push_back(std::stoi(value()));
    else if (a == "--no-value") options.no_value_trials.push_back(std::stoi(value()));
    else if (a == "--joined") options.joined = true;
    else if (a == "--word") options.words.emplace_back(value());
    else if (a == "--help" || a == "-h") {
      std::cout << "usage: glyphora-gen-corpus [--trials N] [--samples N] [--seed S] [--empty TRIAL]... "
                   "[--no-value TRIAL]... [--joined] [--word TEXT]... DIR\n";
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "unknown option " << a << '\n';
      return 2;
    } else dir = a;
  }
  // `dir` holds the last argument that was not an option; without one, nothing is written.
  if (dir.empty()) {
    std::cerr << "usage: glyphora-gen-corpus [options] DIR\n";
    return 2;
  }
  try {
    const long long n = glyphora::corpus::write_raw_session(dir, options);
    std::cout << "Wrote " << options.n_trials << " trials, " << n << " samples to " << dir << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
