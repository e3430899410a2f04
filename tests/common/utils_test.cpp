/*
 * Pins down the parsers for configuration and CSV values, the check of CSV headers, the progress
 * bar and the statistics helpers. Refusals are compared by their whole message, which names the
 * parameter, the place and the quoted value. The progress bar is checked through captured output.
 * The statistics tests compare a quicker or file-backed way of computing with the plain one on
 * sorted values, using fixed seeds so that the samples repeat from run to run.
 */
#include "common/utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <cmath>
#include <cstdlib>
#include <vector>
#include <string>
#include <optional>
#include <list>
#include <map>
#include <set>

#include "common/csv.hpp"
#include "support/temp_dir.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/stats.hpp"

namespace u = glyphora::utils;

namespace {

// Catching InvalidValue alone makes the exception type part of the check: another type escapes and
// fails the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const glyphora::InvalidValue& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST(ParseInt, AcceptsWholeNumbersInEveryForm) {
  EXPECT_EQ(u::parse_int("n", " 12 "), 12);
  EXPECT_EQ(u::parse_int("n", "007"), 7);
  EXPECT_EQ(u::parse_int("n", "+3"), 3);
  EXPECT_EQ(u::parse_int("n", "-4"), -4);
  // A double is accepted when it holds a whole number, while the text "12.0" is refused in the
  // next test.
  EXPECT_EQ(u::parse_int("n", 12.0), 12);
  EXPECT_EQ(u::parse_int("n", 5), 5);
  EXPECT_EQ(u::parse_int("n", 5LL), 5);
  // With the last argument true, an empty text means no value instead of a failure. Blanks are cut
  // first, so two blanks count as empty too.
  EXPECT_EQ(u::parse_int("n", "", "x", true), std::nullopt);
  EXPECT_EQ(u::parse_int("n", "  ", "x", true), std::nullopt);
}

TEST(ParseInt, RefusesEverythingElseWithItsMessage) {
  // Each pair holds the input and the text quoted in the message: outer blanks are cut and inner
  // ones stay, so " 1 2 " is quoted as "1 2".
  const std::pair<const char*, const char*> cases[] = {
      {"12.0", "12.0"}, {"x7", "x7"}, {"", ""}, {" 1 2 ", "1 2"}, {"1e3", "1e3"}, {"0x10", "0x10"}};
  for (const auto& [value, quoted] : cases)
    EXPECT_EQ(message_of([&] { u::parse_int("trial_id", value, "line 3 in strokes.csv"); }),
              std::string("Invalid parameter trial_id in line 3 in strokes.csv: expecting a whole number, got \"") +
                  quoted + "\"");
  // With no place given, the message falls back to naming the configuration file.
  EXPECT_EQ(message_of([] { u::parse_int("n", 2.5); }),
            "Invalid parameter n in configuration file: expecting a whole number, got \"2.5\"");
}

TEST(ParseInt32, RefusesWholeNumbersOutsideTheType) {
  // 4294967297 would otherwise wrap round to 1.
  for (const char* value : {"4294967297", "2147483648", "-2147483649"})
    EXPECT_EQ(message_of([&] { u::parse_int32("stroke", value, "line 2 in strokes.csv"); }),
              std::string("Invalid parameter stroke in line 2 in strokes.csv: expecting a whole number from "
                          "-2147483648 to 2147483647, got \"") +
                  value + "\"");
  // Both ends of the 32-bit range are accepted; the refused values above include the first one
  // beyond each end.
  EXPECT_EQ(u::parse_int32("stroke", "-2147483648", "x"), -2147483648);
  EXPECT_EQ(u::parse_int32("stroke", " 2147483647 ", "x"), 2147483647);
  EXPECT_FALSE(u::parse_int32("stroke", "", "x", true).has_value());
}

TEST(Parsers, MissingCellFailsNamingColumnAndPlace) {
  // A missing cell is not an empty one: nullopt fails even though the last argument allows empty
  // values.
  const std::string expected =
      "Invalid parameter x in line 4 in f.csv: the value is missing (the row has fewer fields than the header)";
  EXPECT_EQ(message_of([] { u::parse_int("x", std::nullopt, "line 4 in f.csv", true); }), expected);
  EXPECT_EQ(message_of([] { u::parse_float("x", std::nullopt, "line 4 in f.csv", true); }), expected);
  EXPECT_EQ(message_of([] { u::parse_bool("x", std::nullopt, "line 4 in f.csv", true); }), expected);
}

TEST(ParseFloat, ReadsDecimalNumbers) {
  EXPECT_EQ(u::parse_float("v", " 1.5 "), 1.5);
  EXPECT_EQ(u::parse_float("v", "-2"), -2.0);
  EXPECT_EQ(u::parse_float("v", "1e3"), 1000.0);
  EXPECT_EQ(u::parse_float("v", "", "x", true), std::nullopt);
  EXPECT_EQ(message_of([] { u::parse_float("speed", " 1,5 ", "line 2 in a.csv"); }),
            "Invalid parameter speed in line 2 in a.csv: expecting a number, got \"1,5\"");
  // The C library's strtod would take "nan" as a number, so the parser has to refuse it on its
  // own.
  EXPECT_EQ(message_of([] { u::parse_float("speed", "nan"); }),
            "Invalid parameter speed in configuration file: expecting a number, got \"nan\"");
}

TEST(ParseBool, AcceptsTheYesNoWordsOnly) {
  for (const char* yes : {"Yes", "TRUE", "true", "1", " yes "}) EXPECT_EQ(u::parse_bool("b", yes), true) << yes;
  for (const char* no : {"no", " no ", "False", "0"}) EXPECT_EQ(u::parse_bool("b", no), false) << no;
  EXPECT_EQ(u::parse_bool("b", " ", "x", true), std::nullopt);
  // "01" is refused although it equals 1 as a number, because the text is matched as a word.
  for (const char* bad : {"y", "01", "on", ""})
    EXPECT_EQ(message_of([&] { u::parse_bool("flag", bad, "line 9 in s.csv"); }),
              std::string("Invalid parameter flag in line 9 in s.csv: expecting yes/no, got \"") + bad + "\"");
}

TEST(ValidateCsvFormat, NamesMissingColumnsInExpectedOrder) {
  const std::vector<std::string> expected = {"trial_id", "sub_trial_num", "traj_file_name"};
  auto check = [&](std::string text) {
    // The reader is given another name than the path passed to the check, so the expected messages
    // show that the path is the one reported.
    glyphora::csv::Reader r(std::move(text), "f.csv");
    return message_of([&] { u::validate_csv_format("/d/strokes.csv", r, expected); });
  };
  EXPECT_EQ(check("trial_id\n"),
            "Invalid format for CSV file /d/strokes.csv: the file does not contain the field/s sub_trial_num, "
            "traj_file_name");
  // An empty text has no header, so all the expected columns are missing, listed in the order of
  // the expected list.
  EXPECT_EQ(check(""),
            "Invalid format for CSV file /d/strokes.csv: the file does not contain the field/s trial_id, "
            "sub_trial_num, traj_file_name");
  // Names match exactly: a leading blank makes a different name (a
  // byte-order mark before the header is no part of it).
  EXPECT_EQ(check("\xEF\xBB\xBFtrial_id,sub_trial_num, traj_file_name\n"),
            "Invalid format for CSV file /d/strokes.csv: the file does not contain the field/s traj_file_name");
  // Extra columns and a different order are both accepted.
  EXPECT_EQ(check("x,traj_file_name,sub_trial_num,trial_id\n"), "(no failure)");
}

TEST(ProgressBar, PrintsOnlyWhenTheRoundedPercentageChanges) {
  glyphora::diag::Capture out;
  // The bar is 100 cells wide. The block character takes several bytes in UTF-8, so the filled
  // part is appended piece by piece, while the dashes can use the fill constructor.
  auto bar_line = [](int filled, const char* percent) {
    std::string bar;
    for (int i = 0; i < filled; ++i) bar += "\u2588";
    bar += std::string(static_cast<std::size_t>(100 - filled), '-');
    return "\r |" + bar + "| " + percent + "% ";
  };
  // With 200 steps, step 1 is 0.5 percent, which fills no cell yet. The argument of progress is
  // the position reached, not an increment: a second progress(1) leaves the percentage alone and
  // prints nothing.
  u::ProgressBar bar(200);
  EXPECT_EQ(out.text(), bar_line(0, "0.0"));
  out.clear();
  bar.progress(1);
  EXPECT_EQ(out.text(), bar_line(0, "0.5"));
  out.clear();
  bar.progress(1);
  EXPECT_EQ(out.text(), "");
  // Forces the next call to print although the percentage is still 0.5.
  bar.must_print_on_next();
  bar.progress(1);
  EXPECT_EQ(out.text(), bar_line(0, "0.5"));
  out.clear();
  // Reaching the total also ends the line.
  bar.progress(200);
  EXPECT_EQ(out.text(), bar_line(100, "100.0") + "\n");
  EXPECT_THROW(u::ProgressBar(0), glyphora::PreconditionFailed);
}


// Bins between the 1st and 99th percentile in the report: values beyond the
// ends fall in the end bins, a sample of one value fills the first bin, and
// non-finite values are left out before binning.
TEST(Stats, HistogramsPutOutliersInTheEndBinsAndSkipNonFiniteValues) {
  using glyphora::stats::histogram;
  EXPECT_EQ(histogram({0, 1, 2, 3}, 0, 4, 4), (std::vector<std::size_t>{1, 1, 1, 1}));
  // The bins are 1 wide: -100 joins 0.5 in the first, and 4 and 1e9 join 3.9 in the last, which
  // gives 2, 0, 0, 3.
  EXPECT_EQ(histogram({-100, 0.5, 3.9, 4, 1e9}, 0, 4, 4), (std::vector<std::size_t>{2, 0, 0, 3}));
  // Equal ends give bins of no width, so the position cannot be found by dividing by it.
  EXPECT_EQ(histogram({5, 5, 5}, 5, 5, 3), (std::vector<std::size_t>{3, 0, 0}));
  EXPECT_EQ(glyphora::stats::sorted_finite({3, std::nan(""), 1, INFINITY}), (std::vector<double>{1, 3}));
}

// Quantiles by selection equal those of the sorted values, to the last bit,
// ties and all.
TEST(Stats, SelectedQuantilesEqualSortedOnes) {
  std::mt19937 rng(5);
  // The quantiles are asked for out of order, and the results must come back in the order asked.
  const std::vector<double> qs = {0.5, 0.05, 0.95, 0.0, 1.0, 0.25};
  for (const std::size_t n : {1u, 2u, 3u, 10u, 101u, 1000u}) {
    std::vector<double> values(n);
    for (auto& v : values) v = static_cast<double>(rng() % 50) * 0.001;  // many ties, as sample intervals have
    // The copy is taken before quantiles_of runs, so the reference does not depend on the order in
    // which that call leaves values.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<double> selected = glyphora::stats::quantiles_of(values, qs);
    for (std::size_t k = 0; k < qs.size(); ++k) EXPECT_EQ(selected[k], glyphora::stats::quantile(sorted, qs[k])) << n;
  }
  std::vector<double> none;
  // An empty sample gives NaN instead of throwing.
  EXPECT_TRUE(std::isnan(glyphora::stats::quantiles_of(none, {0.5})[0]));
}

// A sample spilled to a temporary file gives the quantiles and the histogram
// of the same values held and sorted, to the last bit: ties, negative values,
// zeros of both signs, values left out for not being finite.
TEST(Stats, SpilledValuesGiveTheQuantilesOfTheSortedValues) {
  // The spilled values' file goes to the temporary folder the system names:
  // here, the test's own, for this test only (one process may run them all).
  glyphora::testing::TempDir tmp;
  // Saves the three variables and points them at dir, then puts them back on destruction. Being
  // declared after tmp, the object is destroyed first, so the variables stop naming the folder
  // before tmp goes away.
  struct TemporaryFolder {
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    explicit TemporaryFolder(const std::string& dir) {
      for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        before.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        set(name, dir);
      }
    }
    ~TemporaryFolder() {
      for (const auto& [name, v] : before) set(name.c_str(), v.value_or(""));
    }
    // An empty value removes the variable. _putenv_s does this by itself, whereas setenv would
    // store an empty string, hence the separate unsetenv branch.
    static void set(const char* name, const std::string& value) {
#ifdef _WIN32
      _putenv_s(name, value.c_str());
#else
      if (value.empty()) ::unsetenv(name); else ::setenv(name, value.c_str(), 1);
#endif
    }
  } use_tmp(tmp.str());
  std::mt19937 rng(7);
  const std::vector<double> qs = {0.01, 0.5, 0.99, 0.0, 1.0};
  for (const std::size_t n : {5u, 70'000u, 300'001u}) {
    glyphora::stats::SpilledValues spilled;
    std::vector<double> values;
    for (std::size_t i = 0; i < n; ++i) {
      // The cast to int comes before the subtraction because rng() is unsigned: 0 - 700 would wrap
      // to a huge number. The values run from -259 to 480.63, and every eleventh is a negative
      // zero.
      const double v = i % 11 == 0 ? -0.0 : static_cast<double>(static_cast<int>(rng() % 2000) - 700) * 0.37;
      values.push_back(v);
      spilled.add(v);
      // The NaN goes to the spilled sample and not to values, so a size of n below shows that it
      // was not counted.
      if (i % 1000 == 0) spilled.add(std::nan(""));
    }
    ASSERT_EQ(spilled.size(), n);
    std::sort(values.begin(), values.end());
    const auto got = spilled.quantiles(qs);
    for (std::size_t k = 0; k < qs.size(); ++k)
      EXPECT_EQ(got[k], glyphora::stats::quantile(values, qs[k])) << n << " at " << qs[k];
    // The range runs from the 1st to the 99th percentile, got[0] to got[2], so values beyond it
    // also exercise the end bins.
    EXPECT_EQ(spilled.histogram(got[0], got[2], 30), glyphora::stats::histogram(values, got[0], got[2], 30)) << n;
  }
}
