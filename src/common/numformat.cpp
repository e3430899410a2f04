#include "common/numformat.hpp"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace glyphora::numformat {

std::string repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  const double magnitude = std::fabs(value);
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return std::string(buf, res.ptr);
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

double round_to(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const std::string text = fixed(value, decimals);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  // Keep the sign of a value that rounds to zero, as the exact rounding does.
  return out == 0.0 ? std::copysign(0.0, value) : out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar that from_chars would otherwise widen
// (inf, nan) or narrow (a leading "+").
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

namespace {

// Clinger's fast path: up to 15 significant digits and at most 22 decimals are
// exact in a double, and one correctly rounded division by an exact power of
// ten gives the correctly rounded value. Covers nearly every cell of a
// trajectory file. Absent when the text is not of this simple form.
std::optional<double> parse_simple_decimal(std::string_view s) {
  static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      any = true;
      if (digits > 0 || c != '0') ++digits;
      if (digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any || decimals > 22) return std::nullopt;
  double v = static_cast<double>(mantissa);
  if (decimals > 0) v /= pow10[decimals];
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (auto v = parse_simple_decimal(text)) return v;
  if (!is_decimal_text(text)) return std::nullopt;
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  double value = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow; tell them apart with
    // strtod, which returns HUGE_VAL or a (sub)normal/zero value.
    const std::string copy(body);
    const double v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return std::nullopt;
    value = v;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<long long> parse_whole(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (!is_digit(c)) return std::nullopt;
  // Parse as unsigned magnitude so that the most negative value fits.
  unsigned long long magnitude = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  if (res.ec != std::errc()) return std::nullopt;
  constexpr unsigned long long max_pos = 9223372036854775807ULL;
  if (negative) {
    if (magnitude > max_pos + 1) return std::nullopt;
    return magnitude == max_pos + 1 ? (-9223372036854775807LL - 1) : -static_cast<long long>(magnitude);
  }
  if (magnitude > max_pos) return std::nullopt;
  return static_cast<long long>(magnitude);
}

}  // namespace glyphora::numformat

#include "common/strfmt.hpp"

namespace glyphora::detail {

bool append_until_placeholder(std::string& out, std::string_view& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') continue;
    std::size_t len = 0;
    if (pattern.substr(i, 2) == "{}") len = 2;
    else if (pattern.substr(i, 3) == "{:}") len = 3;
    if (len == 0) continue;
    out.append(pattern.substr(0, i));
    pattern.remove_prefix(i + len);
    return true;
  }
  out.append(pattern);
  pattern = {};
  return false;
}

}  // namespace glyphora::detail
