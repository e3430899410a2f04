#pragma once
// Message building. GCC 12 has no <format>; messages use "{}" or "{:}"
// placeholders filled in order. Doubles are written in the project's
// shortest round-trip form so that a message quotes a number as the files do.

#include <concepts>
#include <string>
#include <string_view>

#include "common/numformat.hpp"

namespace glyphora {

namespace detail {

inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s); }
inline void append_arg(std::string& out, char c) { out.push_back(c); }
inline void append_arg(std::string& out, bool b) { out.append(b ? "True" : "False"); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void append_arg(std::string& out, T v) {
  out.append(std::to_string(v));
}
inline void append_arg(std::string& out, double v) { out.append(numformat::repr(v)); }

// Appends the pattern up to the next placeholder; returns false when none is left.
bool append_until_placeholder(std::string& out, std::string_view& pattern);

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  auto one = [&](const auto& arg) {
    if (!detail::append_until_placeholder(out, pattern)) {
      throw std::logic_error("format: more arguments than placeholders");
    }
    detail::append_arg(out, arg);
  };
  (one(args), ...);
  if (detail::append_until_placeholder(out, pattern)) {
    throw std::logic_error("format: more placeholders than arguments");
  }
  return out;
}

}  // namespace glyphora
