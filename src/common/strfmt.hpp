#pragma once
// Message building. GCC 12 has no <format>; messages use "{}" or "{:}"
// placeholders filled in order. Doubles are written in the project's
// shortest round-trip form so that a message quotes a number as the files do.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The number of placeholders ("{}" or "{:}") in a pattern.
constexpr std::size_t count_placeholders(std::string_view pattern) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "{}") {
      ++n;
      i += 1;
    } else if (pattern.substr(i, 3) == "{:}") {
      ++n;
      i += 2;
    }
  }
  return n;
}

}  // namespace detail

// A pattern whose placeholders match the arguments in number, checked while
// compiling: a mismatch does not build.
template <class... Args>
class FormatString {
 public:
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatString(const S& pattern) : pattern_(pattern) {
    if (detail::count_placeholders(pattern_) != sizeof...(Args))
      throw "format: the pattern's placeholders and the arguments differ in number";
  }
  std::string_view get() const { return pattern_; }

 private:
  std::string_view pattern_;
};

template <class... Args>
std::string format(FormatString<std::type_identity_t<Args>...> format_string, const Args&... args) {
  std::string_view pattern = format_string.get();
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  auto one = [&](const auto& arg) {
    detail::append_until_placeholder(out, pattern);
    detail::append_arg(out, arg);
  };
  (one(args), ...);
  detail::append_until_placeholder(out, pattern);
  return out;
}

// Items as a list in messages: "[1, 2, 3]" (or between other brackets).
template <class T>
std::string bracketed(const std::vector<T>& items, const char* open = "[", const char* close = "]") {
  std::string out = open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    detail::append_arg(out, items[i]);
  }
  return out + close;
}

}  // namespace glyphora
