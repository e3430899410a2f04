#include "common/text.hpp"

#include <gtest/gtest.h>

namespace text = glyphora::text;

TEST(Text, TrimRemovesAsciiWhiteSpaceAtBothEnds) {
  EXPECT_EQ(text::trim(" \t12\r\n"), "12");
  EXPECT_EQ(text::trim("a b"), "a b");
  EXPECT_EQ(text::trim("   "), "");
}

TEST(Text, DropInvalidUtf8DropsEachIllFormedPartAndKeepsTheRest) {
  // The split literals keep a following letter such as b or A from being read as part of the hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "ab"},
      {"\xE2\x82" "A", "A"},            // truncated 3-byte sequence dropped as one part
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // valid accents kept
      {"\xC0\xAF", ""},                 // overlong form
      {"\xED\xA0\x80x", "x"},           // surrogate
      {"\xF4\x90\x80\x80", ""},         // above U+10FFFF
      {"\xEF\xBB\xBFid", "\xEF\xBB\xBFid"},  // a byte-order mark is valid text
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::drop_invalid_utf8(in), out);
  // The result is a byte offset: a is 0, b is 1, the bad byte 2.
  EXPECT_EQ(text::first_invalid_utf8("ab\xFF"), 2u);
  EXPECT_FALSE(text::first_invalid_utf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"));  // Hebrew
}

TEST(Text, CountsCodePointsNotBytes) {
  EXPECT_EQ(text::count_code_points("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), 4u);
  EXPECT_EQ(text::count_code_points("abc"), 3u);
}

// Letters are what a reader counts: a base with the marks written after it,
// a sequence joined by zero-width joiners, a flag; an ill-formed byte is a
// letter of its own, so nothing is lost.
TEST(Text, LettersAreGraphemeClusters) {
  const struct {
    std::string in;
    std::vector<std::string> letters;
  } cases[] = {
      {"abc", {"a", "b", "c"}},
      {"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD",  // pointed shalom
       {"\u05E9\u05C1\u05B8", "\u05DC", "\u05D5\u05B9", "\u05DD"}},
      {"cafe\u0301", {"c", "a", "f", "e\u0301"}},  // e and a combining acute
      {"\u0301a", {"\u0301", "a"}},                // a mark with nothing before it
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467!", {"\U0001F469\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"\U0001F1E8\U0001F1FF\U0001F1E9\U0001F1EA", {"\U0001F1E8\U0001F1FF", "\U0001F1E9\U0001F1EA"}},  // two flags
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"a\xFF\xCC\x81" "b", {"a", "\xFF", "\xCC\x81", "b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::letters_of(c.in), c.letters) << text::shown(c.in);
    EXPECT_EQ(text::count_letters(c.in), c.letters.size()) << text::shown(c.in);
  }
}

TEST(Text, ShownEscapesControlsAndCutsLongValues) {
  // max counts code points: three two-byte letters with max 2 keep two, and the ellipsis comes on
  // top. The explicit length 6 keeps the text after the zero byte.
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"plain", 200, "plain"},
      {"a\nb\tc\rd", 200, "a\\nb\\tc\\rd"},
      {std::string("\x1b[2J\0x", 6), 200, "\\x1B[2J\\x00x"},
      {"\xD7\xA9\xFF\xD7\x9C", 200, "\xD7\xA9\\xFF\xD7\x9C"},
      {"\xD7\xA9\xD7\x9C\xD7\x95", 2, "\xD7\xA9\xD7\x9C\u2026"},
      {"abc", 3, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::shown(c.in, c.max), c.out) << c.in;
  // Without a second argument the limit is 200.
  EXPECT_EQ(text::shown(std::string(5000, '9')), std::string(200, '9') + "\u2026");
}
