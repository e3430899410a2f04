/*
 * Checks the search for the shortest interval holding a given share of values, the bounding boxes
 * trimmed in the same way, and the columns that the default generators produce per character.
 * Inputs are built by hand from points, strokes and characters up to a whole trial. The measure
 * tests pass that trial to apply_value_generators_to_trial and look up the rows by character
 * number, counted from 1. Expected numbers follow from the coordinates and times, so changing a
 * point means working them out again.
 */
#include "codedsession/character_measures.hpp"

#include <gtest/gtest.h>

#include "codedsession/coded_fixtures.hpp"

#include "common/diagnostics.hpp"
#include "common/error.hpp"

using namespace glyphora::codedsession::detail;
using namespace glyphora::codedsession::detail;

using namespace glyphora::codedsession;
using namespace glyphora::codedsession;
using glyphora::Record;
using glyphora::Value;

TEST(FindIntervalContaining, ShortestIntervalWithTheMiddleCandidate) {
  const std::vector<double> one_to_ten = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  // Ten values at 0.9 need 10 * 0.9 = 9 members. Both 1..9 and 2..10 span 8, and of two equally
  // short candidates the lower one is taken. The values run downwards to show that the input need
  // not be sorted.
  EXPECT_EQ(find_interval_containing(one_to_ten, 0.9), std::make_pair(1.0, 9.0));
  // k = ceil(5 * 0.4) = 2: spans of 1 start at 0, 5 and 20 (three candidates): the middle one.
  EXPECT_EQ(find_interval_containing(std::vector<double>{0, 1, 5, 6, 20, 21}, 0.3), std::make_pair(5.0, 6.0));
  // Four candidates: the second.
  EXPECT_EQ(find_interval_containing(std::vector<double>{0, 1, 5, 6, 10, 11, 20, 21}, 0.25), std::make_pair(5.0, 6.0));
  EXPECT_EQ(find_interval_containing(std::vector<double>{3, 1, 2}, 1.0), std::make_pair(1.0, 3.0));
  // 9 * 0.9 = 8.1 is rounded up to 9 members, so with nine values even the outlier 100 has to stay
  // in.
  EXPECT_EQ(find_interval_containing(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 100}, 0.9), std::make_pair(1.0, 100.0));
  std::vector<double> v = {3, 1, 2};
  find_interval_containing(v, 0.5, true);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));  // sorted in place
  EXPECT_THROW(find_interval_containing(v, 0.0), glyphora::Error);
  EXPECT_THROW(find_interval_containing(v, 1.5), glyphora::Error);
}

namespace {

StrokePtr stroke(int char_num, int num, bool on_paper, std::vector<glyphora::trajectory::TrajectoryPoint> pts) {
  return glyphora::testing::coded_stroke(char_num, num, on_paper, std::move(pts));
}

std::vector<glyphora::trajectory::TrajectoryPoint> line_of(int n, double x0, double dx, double y0, double dy, double t0) {
  std::vector<glyphora::trajectory::TrajectoryPoint> pts;
  for (int i = 0; i < n; ++i) pts.push_back({x0 + dx * i, y0 + dy * i, 50, t0 + 0.01 * i});
  return pts;
}

CodedTrialPtr trial_of(std::vector<CharacterPtr> chars, std::vector<StrokePtr> strokes) {
  return std::make_shared<CodedTrial>(std::nullopt, 1, 1, Value("1"), Value("ab"), Value(), Value("OK"), "ab",
                                      Value(0LL), Value(), Value(), Value(), std::move(chars), std::move(strokes));
}

}  // namespace

TEST(BoundingBox, TrimsEachDimensionSeparately) {
  // x 1..10 (trimmed to 1..9 at 0.9); y constant but one outlier.
  auto pts = line_of(10, 1, 1, 0, 0, 0);
  // The outlier is the last point, where x is 10. At 0.9 the nine points with y = 0 are enough, so
  // the height is 0.
  pts[9].y = 50;
  const auto& handles = pts;
  const CharBoundingBox both = get_bounding_box_traj(handles, 0.9, 0.9);
  EXPECT_EQ(both.xmin, 1);
  EXPECT_EQ(both.width, 8);
  EXPECT_EQ(both.height, 0);
  const CharBoundingBox only_y = get_bounding_box_traj(handles, 1.0, 0.9);
  EXPECT_EQ(only_y.width, 9);
  EXPECT_EQ(only_y.height, 0);
  const CharBoundingBox none = get_bounding_box_traj(handles, std::nullopt, std::nullopt);
  EXPECT_EQ(none.height, 50);
  EXPECT_EQ(none.ymid(), 25);
  // Nine ink points: k = 9 = n, the full extent.
  EXPECT_EQ(get_bounding_box_traj(line_of(9, 0, 2, 0, 0, 0), 0.9, 0.9).width, 16);
  EXPECT_THROW(GetCharBoundingBox(0.0, 0.9), glyphora::Error);
}

TEST(StandardMeasures, DistancesDelaysAndRounding) {
  // Two characters 10 units apart centre to centre, the first 4 units wide.
  auto pre = stroke(0, 1, false, {{0, 0, 0, 0.0}, {0, 0, 0, 0.5}});
  auto a = stroke(1, 2, true, {{0, 0, 9, 1.23456}, {4, 0, 9, 1.3}});
  // This one stroke is both the space after the first character and the space before the second,
  // so the two characters share it.
  auto mid = stroke(0, 3, false, {{4, 0, 0, 1.4}, {9, 0, 0, 1.6}});
  auto b = stroke(2, 4, true, {{9, 0, 9, 1.7}, {15, 0, 9, 1.9}});
  auto c1 = std::make_shared<Character>(1, std::vector<StrokePtr>{a}, pre, mid);
  auto c2 = std::make_shared<Character>(2, std::vector<StrokePtr>{b}, mid, nullptr);
  auto trial = trial_of({c1, c2}, {pre, a, mid, b});
  CharRows rows = apply_value_generators_to_trial(*trial, default_value_generators(), nullptr);
  const Record& r1 = *rows.find(1);
  const Record& r2 = *rows.find(2);
  // The ink of a covers x 0..4, centre 2, and that of b covers 9..15, centre 12, which gives 10.
  // It shows up as the second character's pre value and the first one's post value.
  EXPECT_EQ(r2.get("pre_char_cdistance"), Value(10.0));
  EXPECT_EQ(r2.get("pre_char_distance"), Value(6.0));
  EXPECT_EQ(r1.get("post_char_cdistance"), Value(10.0));
  EXPECT_TRUE(r1.get("pre_char_distance").is_empty());
  EXPECT_TRUE(r2.get("post_char_distance").is_empty());
  // Times are rounded to three decimals. The first character's delay equals its t0, not the 0.5
  // that its leading space lasts; the second's is the length of mid, 1.6 - 1.4 = 0.2.
  EXPECT_EQ(r1.get("t0"), Value(1.235));
  EXPECT_EQ(r1.get("pre_char_delay"), r1.get("t0"));
  EXPECT_EQ(r2.get("pre_char_delay"), Value(0.2));
  EXPECT_EQ(r2.get("post_char_delay"), Value(0LL));  // no space follows: the whole number 0
  EXPECT_EQ(r2.get("post_char_delay").to_string(), "0");
  EXPECT_EQ(r1.get("trial_width"), Value(15.0));
  // The centre 2 is divided by half the trial width, 15 / 2 = 7.5.
  EXPECT_EQ(r1.get("x_norm").as_double(), 2.0 / 7.5);
  EXPECT_EQ(r1.get("char"), Value("a"));
  EXPECT_EQ(r1.get("response"), Value("ab"));
  EXPECT_EQ(r1.get("extends"), Value(""));
}

TEST(StandardMeasures, ZeroTrialWidthAndNegativeTimes) {
  // Both points have x = 5, so the trial width is 0 and the normalised columns stay empty instead
  // of dividing by it. The start at -0.5 empties t0 and the delay as well, with one warning for
  // each.
  auto a = stroke(1, 1, true, {{5, 0, 9, -0.5}, {5, 9, 9, 0.1}});
  auto c1 = std::make_shared<Character>(1, std::vector<StrokePtr>{a});
  c1->extends = 3;
  auto trial = trial_of({c1}, {a});
  glyphora::diag::Capture out;
  CharRows rows = apply_value_generators_to_trial(*trial, default_value_generators(), nullptr);
  const Record& r = *rows.find(1);
  EXPECT_TRUE(r.get("x_norm").is_empty());
  EXPECT_TRUE(r.get("width_norm").is_empty());
  EXPECT_TRUE(r.get("t0").is_empty());
  EXPECT_TRUE(r.get("pre_char_delay").is_empty());
  EXPECT_EQ(r.get("extends"), Value(3));
  EXPECT_EQ(out.text(),
            "WARNING: negative t0 for character #1 in trial 1\n"
            "WARNING: negative pre-char-delay for character #1 in trial #1\n");
}

TEST(StandardMeasures, TwentyThreeColumnsInOrder) {
  std::vector<std::string> columns = fixed_char_columns;
  // Six columns are fixed, so the 13 generators supply the other 17 and some of them write more
  // than one. The order of the generator list is the order of the columns.
  for (const auto& g : default_value_generators()) columns.insert(columns.end(), g->out_fields().begin(), g->out_fields().end());
  EXPECT_EQ(default_value_generators().size(), 13u);
  EXPECT_EQ(columns, (std::vector<std::string>{"trial_id", "sub_trial_num", "target_id", "target", "char_num", "char",
                                               "x", "width", "y", "height", "trial_width", "x_norm", "width_norm",
                                               "response", "t0", "duration", "pre_char_delay", "post_char_delay",
                                               "pre_char_distance", "post_char_distance", "pre_char_cdistance",
                                               "post_char_cdistance", "extends"}));
}
