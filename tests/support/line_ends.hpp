#pragma once
// Expected contents of files the system writes, given with "\n": the
// platform's line end takes its place (CR LF on Windows).

#include <string>
#include <string_view>

#include "common/utils.hpp"

namespace glyphora::testing {

inline std::string written(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out += utils::newline();
    else
      out += c;
  }
  return out;
}

}  // namespace glyphora::testing
