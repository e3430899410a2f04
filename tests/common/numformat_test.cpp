/*
 * These tests pin down number text in both directions: doubles written in shortest or fixed form,
 * rounding, and strict parsing. The placeholder formatter is checked here too, since it writes
 * doubles as repr does, 3.0 as "3.0" and not "3". Expected values are compared exactly, without a
 * tolerance.
 */
#include "common/numformat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/strfmt.hpp"

namespace nf = glyphora::numformat;

TEST(NumFormat, ReprIsShortestRoundTripWithPointOrExponent) {
  // The table holds both switches to exponent form: 0.0001 and 1e15 are written plainly, 1e-05 and
  // 1e16 with a signed exponent of at least two digits.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},           {0.25, "0.25"},       {512.25, "512.25"},      {-2.5, "-2.5"},
      {0.1, "0.1"},           {1e-05, "1e-05"},     {1.5e-05, "1.5e-05"},    {0.0001, "0.0001"},
      {1e16, "1e+16"},        {1e15, "1000000000000000.0"},                   {123456789.0, "123456789.0"},
      {0.0, "0.0"},           {-0.0, "-0.0"},       {12.3456, "12.3456"},    {0.1 + 0.2, "0.30000000000000004"},
      {2.37, "2.37"},         {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(nf::repr(value), text) << value;
  EXPECT_EQ(nf::repr(std::nan("")), "nan");
}

TEST(NumFormat, FixedRoundsTheExactBinaryValueHalfToEven) {
  // 2.675 is stored slightly below the half and gives 2.67. 0.125 and 0.375 are exact ties, so
  // they go to the even digit: 0.12 and 0.38.
  const std::tuple<double, int, const char*> cases[] = {
      {12.3456, 3, "12.346"}, {1234.5, 3, "1234.500"}, {0.0, 3, "0.000"},   {2.675, 2, "2.67"},
      {0.125, 2, "0.12"},     {0.375, 2, "0.38"},     {-1.0005, 3, "-1.000"}, {100.0, 1, "100.0"},
  };
  for (const auto& [value, decimals, text] : cases) EXPECT_EQ(nf::fixed(value, decimals), text) << value;
}

TEST(NumFormat, RoundToGivesTheNearestDoubleOfTheRoundedDecimal) {
  // The result must be the very double that the literal 2.67 gives, not a close neighbour.
  EXPECT_EQ(nf::round_to(2.675, 2), 2.67);
  EXPECT_EQ(nf::round_to(1.0005, 3), 1.0);  // exact value is below the half
  EXPECT_EQ(nf::round_to(0.0005, 3), 0.001);  // and this one above it
  EXPECT_EQ(nf::round_to(0.0015, 3), 0.002);
  EXPECT_EQ(nf::round_to(1.23456, 3), 1.235);
  EXPECT_EQ(nf::repr(nf::round_to(2.3749, 2)), "2.37");
}

TEST(NumFormat, ParseDecimalAcceptsDecimalTextOnly) {
  // Too small a value reads as zero (1e-400), while too large a one is refused (1e400, below).
  const std::pair<const char*, double> good[] = {{"1.5", 1.5}, {"-2", -2.0}, {"1e3", 1000.0}, {"+4.", 4.0},
                                                 {".5", 0.5},  {"1E-2", 0.01}, {"007", 7.0},   {"1e-400", 0.0}};
  for (const auto& [text, value] : good) {
    // Reading the value of an empty optional is undefined, so the check has to stop the test
    // first.
    ASSERT_TRUE(nf::parse_decimal(text).has_value()) << text;
    EXPECT_EQ(*nf::parse_decimal(text), value) << text;
  }
  for (const char* bad : {"", " 1", "1 ", "abc", "1,5", "inf", "nan", "0x10", "1e", "e3", ".", "-", "1e400", "1.2.3"})
    EXPECT_FALSE(nf::parse_decimal(bad).has_value()) << bad;
}

TEST(NumFormat, ParseWholeAcceptsSignAndDigits) {
  EXPECT_EQ(nf::parse_whole("007"), 7);
  EXPECT_EQ(nf::parse_whole("+12"), 12);
  // The lowest long long is accepted; one past the highest, in the list below, is refused instead
  // of wrapping.
  EXPECT_EQ(nf::parse_whole("-9223372036854775808"), std::numeric_limits<long long>::min());
  for (const char* bad : {"", "+", "7.0", "1e3", "x7", "9223372036854775808", " 1"})
    EXPECT_FALSE(nf::parse_whole(bad).has_value()) << bad;
}

// Only {} and {:} count as placeholders. In the first pattern counted below, {x} and { } do not,
// and {{} counts once for its inner pair, which makes 3.
TEST(Format, FillsPlaceholdersInOrder) {
  EXPECT_EQ(glyphora::format("a {:} b {} c", 1, "x"), "a 1 b x c");
  EXPECT_EQ(glyphora::format("{}", 2.5), "2.5");
  EXPECT_EQ(glyphora::format("{} {}", 3.0, std::string("t")), "3.0 t");
  // A pattern and arguments that differ in number do not compile; what is
  // counted as a placeholder:
  static_assert(glyphora::detail::count_placeholders("{} {:} {x} { } {{}") == 3);
  static_assert(glyphora::detail::count_placeholders("no placeholder") == 0);
}
