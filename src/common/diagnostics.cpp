/*
 * Keeps two stream pointers per thread, where null stands for the standard stream, and lets scoped
 * objects swap them and put the earlier value back. Each object restores what it found at
 * construction, so nested ones must end in reverse order, on the thread that made them. Summary
 * also groups the lines it caught by kind.
 */
#include "common/diagnostics.hpp"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace glyphora::diag {

namespace {
// Per thread: commands run at once in threads of one process (the Python
// module) each have their own; a pool's job gets its submitter's.
thread_local std::ostream* current_out = nullptr;
thread_local std::ostream* current_err = nullptr;

std::ostream*& slot(Sink sink) { return sink == Sink::out ? current_out : current_err; }
}  // namespace

std::ostream& out() { return current_out ? *current_out : std::cout; }
std::ostream& err() { return current_err ? *current_err : std::cerr; }

// Hands over the raw pointers, null included, so a default stays a default in the other thread;
// the streams must outlive their use there.
Sinks current_sinks() { return {current_out, current_err}; }

UseSinks::UseSinks(Sinks sinks) : previous_{current_out, current_err} {
  current_out = sinks.out;
  current_err = sinks.err;
}

UseSinks::~UseSinks() {
  current_out = previous_.out;
  current_err = previous_.err;
}

Capture::Capture(Sink sink) : sink_(sink), previous_(slot(sink)) { slot(sink) = &buffer_; }
Capture::~Capture() { slot(sink_) = previous_; }

namespace {

// A line's kind: its text with every run of digits as one "#".
std::string kind_of(const std::string& line) {
  std::string kind;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] >= '0' && line[i] <= '9') {
      // A '#' already in the text absorbs the digits after it: "row #12" and "row 7" both give
      // "row #".
      if (kind.empty() || kind.back() != '#') kind.push_back('#');
      continue;
    }
    kind.push_back(line[i]);
  }
  return kind;
}

}  // namespace

Summary::Summary() : previous_(current_out) { current_out = &buffer_; }
// Lines not flushed by now are lost.
Summary::~Summary() { current_out = previous_; }

void Summary::flush(std::ostream& to, bool verbose, std::size_t examples) {
  std::istringstream lines(buffer_.str());
  buffer_.str({});
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> by_kind;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto& list = by_kind[kind_of(line)];
    // The map sorts by key, so first arrivals are recorded separately.
    if (list.empty()) order.push_back(kind_of(line));
    list.push_back(line);
  }
  for (const auto& kind : order) {
    const auto& list = by_kind[kind];
    // With five lines and examples = 3, three are printed and "2 more" counted.
    const std::size_t shown = verbose ? list.size() : std::min(list.size(), examples);
    for (std::size_t i = 0; i < shown; ++i) to << list[i] << '\n';
    if (shown < list.size())
      to << "... and " << list.size() - shown << " more like these (" << list.size()
         << " in all; --verbose shows every one)" << '\n';
  }
}

Redirect::Redirect(std::ostream& to) : previous_(current_out) { current_out = &to; }
Redirect::~Redirect() { current_out = previous_; }

}  // namespace glyphora::diag
