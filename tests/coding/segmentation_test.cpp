#include <gtest/gtest.h>

#include "common/error.hpp"
#include "coding/segmentation.hpp"
#include "model_builders.hpp"

using namespace glyphora::coding;
using glyphora::testing::outline;
using glyphora::testing::points_xz;

TEST(Segmentation, WorkedExampleGroupsByOverlap) {
  // Pressures 0,0,10,12,0,0,8,9,0. Ink strokes at x 0..10 and 9..20 overlap
  // by 1/10 of the narrower width: below 0.33 they are two characters.
  const auto separate = points_xz({{0, 0}, {0, 0}, {0, 10}, {10, 12}, {10, 0}, {9, 0}, {9, 8}, {20, 9}, {20, 0}});
  EXPECT_EQ(outline(create_default_characters(separate, 0.33)), "1:[s0-1 i2-3 s4-5] 2:[i6-7 s8-8]");
  EXPECT_EQ(outline(create_default_characters(separate, 0.1)), "1:[s0-1 i2-3 s4-5 i6-7 s8-8]");
}

TEST(Segmentation, EdgeCasesOfPenStateAndNumbering) {
  const std::pair<std::vector<std::pair<double, double>>, std::string> cases[] = {
      {{}, "1:[s]"},                                            // no points
      {{{0, 0}, {1, 3}, {2, 5}}, "1:[s0-2]"},                   // only in air (5 is in air)
      {{{0, 6}, {1, 7}, {1, 0}}, "1:[s i0-1 s2-2]"},          // first point on paper
      {{{0, 5.0001}}, "1:[s i0-0]"},                        // just above the threshold
      {{{0, 9}, {10, 9}, {10, 0}, {10, 9}, {20, 9}}, "1:[s i0-1 s2-2] 2:[i3-4]"},  // touching at one value
      {{{0, 9}, {10, 9}, {0, 0}, {500, 9}}, "1:[s i0-1 s2-2 i3-3]"},  // a single far point joins
      {{{0, 9}, {10, 9}, {0, 0}, {3, 9}, {6, 9}}, "1:[s i0-1 s2-2 i3-4]"},  // inside the extent
  };
  for (const auto& [pts, expected] : cases) EXPECT_EQ(outline(create_default_characters(points_xz(pts), 0.33)), expected);
}

TEST(Segmentation, OverlapAtTheLimitJoinsBelowItSplits) {
  // Narrower width 100; overlaps of 33 and 32.99 against the limit 0.33.
  auto trial = [](double start) {
    return points_xz({{0, 9}, {100, 9}, {100, 0}, {start, 9}, {start + 200, 9}});
  };
  EXPECT_EQ(create_default_characters(trial(67), 0.33).characters.size(), 1u);
  EXPECT_EQ(create_default_characters(trial(67.01), 0.33).characters.size(), 2u);
}

TEST(Segmentation, OverlapIsMeasuredAgainstAllInkOfTheCharacter) {
  // Third stroke overlaps the first stroke's extent but not the second's.
  const auto pts = points_xz({{0, 9}, {100, 9}, {0, 0}, {40, 9}, {50, 9}, {0, 0}, {60, 9}, {90, 9}});
  EXPECT_EQ(create_default_characters(pts, 0.33).characters.size(), 1u);
}

TEST(Segmentation, TheSegmentationHoldsTheSamplesInOrder) {
  const auto pts = points_xz({{0, 0}, {1, 9}});
  const auto chars = create_default_characters(pts, 0.33);
  EXPECT_EQ(chars.samples, pts);
  EXPECT_EQ(chars.ink_points(), std::vector<Sample>{pts[1]});
}

TEST(Segmentation, XOverlapRatio) {
  auto dots = [](std::vector<double> xs) {
    std::vector<std::pair<double, double>> xz;
    for (double x : xs) xz.push_back({x, 9});
    return points_xz(xz);
  };
  EXPECT_DOUBLE_EQ(x_overlap_ratio(dots({0, 10}), dots({5, 30})), 0.5);
  EXPECT_EQ(x_overlap_ratio(dots({0, 10}), dots({20, 30})), 0.0);
  EXPECT_EQ(x_overlap_ratio(dots({0, 10}), dots({50})), 1.0);
  EXPECT_EQ(x_overlap_ratio(dots({0, 10}), dots({2, 8})), 1.0);
}

TEST(Segmentation, ExtentsCoverThePointsAndNeedSome) {
  const auto pts = points_xz({{7, 9}, {3, 9}});
  EXPECT_EQ(x_extent(pts), std::make_pair(3.0, 7.0));
  EXPECT_EQ(y_extent(pts), std::make_pair(0.0, 0.0));
  EXPECT_THROW(x_extent({}), glyphora::PreconditionFailed);
}
