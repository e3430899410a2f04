/*
 * Walks UTF-8 text byte by byte to check, repair, count, split and quote it. One decoder of
 * sequence lengths serves the validity check, the repair and the quoting, so these agree on what
 * is ill-formed; splitting into letters relies on utf8proc instead. The ASCII helpers leave bytes
 * from 0x80 up alone, so they cannot cut or alter a multi-byte character.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

namespace glyphora::text {

bool is_space(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == ' ' || (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Length of the well-formed sequence at s[i], or 0 when ill-formed; in the
// latter case *bad_len receives the length of the maximal ill-formed part.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad_len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a sequence, so
  // all of these fall through to the one-byte error.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // The narrower second-byte ranges shut out overlong forms (after 0xE0 and 0xF0), surrogates
    // (after 0xED) and code points above U+10FFFF (after 0xF4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *bad_len = 1;
    return 0;
  }
  // k counts the bytes accepted so far. For E2 82 41 it stops at 2, so the bad part is E2 82 and
  // the 41 is read afresh as "A".
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (k == need) return need;
  *bad_len = k;
  return 0;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs, eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // Some byte here is not ASCII: the code below steps over one sequence, then the fast loop is
      // tried again from there.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    std::size_t bad = 0;
    const std::size_t n = sequence_length(s, i, &bad);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

std::string drop_invalid_utf8(std::string_view s) {
  if (!first_invalid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(s, i, &bad);
    if (n == 0) {
      // bad is at least 1, so the loop moves on.
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// Calls `f(offset, length)` for each letter of `s` in order: each extended
// grapheme cluster (a base and its combining marks, a sequence joined by
// zero-width joiners, a flag, CR LF), each ill-formed byte a letter alone.
template <class F>
void for_each_letter(std::string_view s, F&& f) {
  std::size_t i = 0, begin = 0;
  // A previous of -1 means there is nothing to break from; state carries what utf8proc must
  // remember across calls, such as whether a flag's first half has passed.
  utf8proc_int32_t previous = -1, state = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    utf8proc_int32_t cp = b;
    utf8proc_ssize_t n = 1;
    if (b >= 0x80) n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      // The letter in progress ends before the bad byte, and the reset keeps clusters from joining
      // across it: "a", FF, "b" gives three letters.
      if (i > begin) f(begin, i - begin);
      f(i, std::size_t{1});
      begin = ++i;
      previous = -1;
      state = 0;
      continue;
    }
    if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, cp, &state)) {
      f(begin, i - begin);
      begin = i;
    }
    previous = cp;
    i += static_cast<std::size_t>(n);
  }
  // A letter is reported only when the next one begins, so the last is still pending here.
  if (i > begin) f(begin, i - begin);
}

}  // namespace

std::vector<std::string> letters_of(std::string_view s) {
  std::vector<std::string> out;
  for_each_letter(s, [&](std::size_t at, std::size_t n) { out.emplace_back(s.substr(at, n)); });
  return out;
}

std::size_t count_letters(std::string_view s) {
  std::size_t n = 0;
  for_each_letter(s, [&](std::size_t, std::size_t) { ++n; });
  return n;
}

std::string shown(std::string_view value, std::size_t max_code_points) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(value.size(), max_code_points * 4) + 8);
  std::size_t shown_points = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    // Tested only while input remains, so a value of exactly max_code_points gets no ellipsis;
    // with a limit of 2, "abc" becomes "ab…".
    if (shown_points == max_code_points) {
      out += "\u2026";
      break;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_length(value, i, &bad);
    const auto c = static_cast<unsigned char>(value[i]);
    if (len == 0) {
      // Each byte is escaped, but the whole part counts as one point towards the limit: E2 82 is
      // written \xE2\x82.
      for (std::size_t k = 0; k < bad; ++k) {
        const auto b = static_cast<unsigned char>(value[i + k]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
      }
      i += bad;
    } else if (len == 1 && (c < 0x20 || c == 0x7F)) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 0xF];
      }
      i += 1;
    } else {
      out.append(value.substr(i, len));
      i += len;
    }
    ++shown_points;
  }
  return out;
}

std::string markup_escaped(std::string_view text, Markup markup) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of a reference just written is not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += markup == Markup::xml ? "&apos;" : "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace glyphora::text
