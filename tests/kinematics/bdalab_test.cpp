// The "bdalab" set on trials small enough to compute by hand: trimming,
// strokes (the last sample in none), one-sided derivatives, the statistics,
// the whole-trial features, writing stops and NIV.

#include "common/stats.hpp"
#include "kinematics/bdalab.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include <cmath>
#include <map>

namespace k = glyphora::kinematics;
using glyphora::trajectory::TrajectoryPoint;

namespace {

std::map<std::string, double> features(const std::vector<TrajectoryPoint>& rows) {
  const auto values = k::bdalab_features(rows);
  std::map<std::string, double> out;
  for (std::size_t i = 0; i < values.size(); ++i) out[k::bdalab_columns()[i]] = values[i];
  return out;
}

// Equal as the set's tolerance rule asks: 1e-9 relative, nan matching nan.
void expect_value(const std::map<std::string, double>& f, const std::string& name, double expected) {
  ASSERT_TRUE(f.count(name)) << name;
  const double a = f.at(name);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(a)) << name << " = " << a;
    return;
  }
  EXPECT_LE(std::abs(a - expected), 1e-9 * std::max(std::abs(a), std::abs(expected))) << name << " = " << a;
}

const double missing = std::nan("");

}  // namespace

TEST(Bdalab, AHandComputedTrial) {
  // Trimmed to rows 1..7: on (3 samples), in the air (2), on (2); the last
  // sample belongs to no stroke, so the second on-surface stroke has one.
  const std::vector<TrajectoryPoint> rows = {{0, 0, 0, 0.00},   {10, 0, 50, 0.01}, {13, 4, 50, 0.018},
                                             {13, 10, 50, 0.03}, {20, 10, 0, 0.04}, {30, 10, 0, 0.05},
                                             {30, 20, 60, 0.06}, {30, 25, 60, 0.07}, {40, 25, 0, 0.08}};
  const auto f = features(rows);
  EXPECT_EQ(f.size(), k::bdalab_columns().size());
  // Uneven intervals (8 and 12 ms) tell which interval each derivative uses.
  const double dur_on = 0.03 - 0.01, dur_air = 0.05 - 0.04, eps = 2.220446049250313e-16;
  const double v0 = 5 / (0.018 - 0.01), v1 = 6 / (0.03 - 0.018);
  const std::vector<std::pair<std::string, double>> expected = {
      {"velocity_xy_on_surface_mean", (v0 + v1) / 2},
      {"velocity_xy_on_surface_median", (v0 + v1) / 2},
      {"velocity_xy_on_surface_std", (v0 - v1) / 2},
      {"velocity_xy_on_surface_iqr", (v0 - v1) / 2},
      {"velocity_xy_on_surface_percentile_5", v1 + (v0 - v1) * 0.05},
      {"velocity_xy_on_surface_percentile_95", v0 - (v0 - v1) * 0.05},
      {"velocity_x_on_surface_mean", 3 / (0.018 - 0.01) / 2},  // |3| and |0|
      {"velocity_xy_in_air_mean", 10 / (0.05 - 0.04)},
      {"acceleration_xy_on_surface_mean", (v1 - v0) / (0.03 - 0.018)},  // over the later interval
      {"acceleration_xy_in_air_mean", missing},
      {"jerk_xy_on_surface_median", missing},
      {"velocity_xy_on_surface_nfinite", 2},
      {"acceleration_xy_on_surface_nfinite", 1},
      {"jerk_xy_on_surface_nfinite", 0},
      {"acceleration_xy_in_air_nfinite", 0},
      {"pressure_on_surface_mean", 54},
      {"pressure_on_surface_median", 50},
      {"pressure_on_surface_std", std::sqrt(24.0)},
      {"stroke_count_on_surface", 2},
      {"stroke_count_in_air", 1},
      {"stroke_length_on_surface_mean", 5.5},
      {"stroke_height_on_surface_median", 5},
      {"stroke_width_on_surface_percentile_95", 3 - 3 * 0.05},
      {"stroke_duration_in_air_mean", dur_air},
      {"ratio_of_stroke_durations_mean", dur_on / (dur_air + eps)},
      {"writing_length_on_surface", 5 + 6 + std::sqrt(389.0) + 5},
      {"writing_length_in_air", 10},
      {"writing_height_on_surface", 25},
      {"writing_width_in_air", 10},
      {"writing_duration_on_surface", dur_on},
      {"writing_duration_overall", 0.07 - 0.01},
      {"ratio_of_writing_durations", dur_on / (dur_air + eps)},
      {"number_of_interruptions", 2},
      {"number_of_interruptions_relative", 2 / (0.07 - 0.01 + eps)},
      {"writing_tempo_on_surface", 2 / (dur_on + eps)},
      {"writing_tempo_in_air", 1 / (dur_air + eps)},
      // A one-sample on-surface stroke makes the library's pause search fail.
      {"writing_stops_count", missing},
      {"writing_stops_mean", missing},
      // Too few samples for the low-pass guard.
      {"number_of_changes_in_velocity_profile", missing},
  };
  for (const auto& [name, value] : expected) expect_value(f, name, value);
}

TEST(Bdalab, RefusedTrialsHaveEveryFeatureMissing) {
  const std::vector<std::vector<TrajectoryPoint>> refused = {
      {},                                           // no row
      {{1, 1, 0, 0}, {2, 2, 5, 0.01}},              // no sample above the threshold
      {{1, 1, 50, 0}, {2, -1, 0, 0.01}},            // a negative value, even in a trimmed row
  };
  for (const auto& rows : refused)
    for (const double v : k::bdalab_features(rows)) EXPECT_TRUE(std::isnan(v));
}

TEST(Bdalab, StatisticsFollowNumpy) {
  EXPECT_EQ(glyphora::stats::quantile({1, 2, 3, 4}, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(glyphora::stats::quantile({1, 2, 3, 4}, 0.95), 3.85);
  EXPECT_EQ(glyphora::stats::quantile({7}, 0.05), 7);
  EXPECT_TRUE(std::isnan(glyphora::stats::quantile({}, 0.5)));
  // Pairwise summation: 8 partial sums for up to 128 values, halves above.
  std::vector<double> v(300);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * static_cast<double>(i % 7);
  double plain = 0;
  for (const double x : v) plain += x;
  EXPECT_NEAR(k::detail::pairwise_sum(v.data(), v.size()), plain, 1e-9);
  EXPECT_EQ(k::detail::pairwise_sum(v.data(), 3), 0.1 + 0.2);
}

TEST(Bdalab, AStopInsideAStrokeAndOneChangeInASingleSpeedBump) {
  // 30 samples every 4 ms on the surface, resting for ten of them.
  std::vector<TrajectoryPoint> rows;
  for (int i = 0; i < 30; ++i) {
    const double x = i < 10 ? 2.0 * i : i < 20 ? 18.0 : 18.0 + 2.0 * (i - 19);
    rows.push_back({x, 0, 50, 0.004 * i});
  }
  auto f = features(rows);
  expect_value(f, "writing_stops_count", 1);
  // The rest: velocities 9 to 18 are zero, so L = 8 and R = 18 in the
  // stroke, R' = 17: nine intervals of the last stroke's mean.
  std::vector<double> dt;
  for (int i = 0; i < 28; ++i) dt.push_back(0.004 * (i + 1) - 0.004 * i);
  const double m = k::detail::pairwise_sum(dt.data(), dt.size()) / 28;
  expect_value(f, "writing_stops_mean", 9 * m);
  // The same at a millimetre-like scale, where the pen does not rest but
  // drifts at 0.25 per second, under the threshold of 1: the same stop.
  rows.clear();
  for (int i = 0; i < 30; ++i) {
    const double x = i < 10 ? 0.01 * i : i < 20 ? 0.09 + 0.001 * (i - 9) : 0.1 + 0.01 * (i - 19);
    rows.push_back({x, 0, 50, 0.004 * i});
  }
  f = features(rows);
  expect_value(f, "writing_stops_count", 1);
  expect_value(f, "writing_stops_mean", 9 * m);

  // One on-surface stroke of 300 samples whose speed rises and falls once.
  rows.clear();
  double x = 0;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({x, 100, 80, 0.005 * i});
    x += (100 + 400 * std::sin(std::numbers::pi * i / 299.0)) * 0.005;
  }
  f = features(rows);
  expect_value(f, "number_of_changes_in_velocity_profile", 1);
  expect_value(f, "niv_strokes_skipped", 0);
  expect_value(f, "relative_number_of_changes_in_velocity_profile", 1 / (0.005 * 299));
}

TEST(Bdalab, RepeatedTimesMergedStopsAndSkippedShortStrokes) {
  // The recorder's lift pair: two in-air rows with one time. The velocity
  // between them is 0/0, missing, and makes the next acceleration missing.
  const std::vector<TrajectoryPoint> lift = {{10, 0, 50, 0.01}, {13, 4, 50, 0.02}, {13, 10, 50, 0.03},
                                             {20, 10, 0, 0.04},  {20, 10, 0, 0.04}, {30, 10, 0, 0.05},
                                             {30, 20, 60, 0.06}, {30, 25, 60, 0.07}};
  auto f = features(lift);
  expect_value(f, "velocity_xy_in_air_mean", 10 / (0.05 - 0.04));
  expect_value(f, "velocity_xy_in_air_nfinite", 1);
  expect_value(f, "acceleration_xy_in_air_mean", missing);
  expect_value(f, "acceleration_xy_in_air_nfinite", 0);

  // Two rests of ten samples, three samples apart: closer than twice the
  // minimum run (4 samples at 4 ms), so they merge into one stop from the
  // sample before the first rest to the end of the second: L' = 8, R' = 30.
  std::vector<TrajectoryPoint> rows;
  for (int i = 0; i < 43; ++i) {
    const double x = i < 10 ? 2.0 * i : i < 20 ? 18 : i < 23 ? 18 + 2.0 * (i - 19) : i < 33 ? 24 : 24 + 2.0 * (i - 32);
    rows.push_back({x, 0, 50, 0.004 * i});
  }
  f = features(rows);
  expect_value(f, "writing_stops_count", 1);
  std::vector<double> dt;
  for (int i = 0; i < 41; ++i) dt.push_back(0.004 * (i + 1) - 0.004 * i);
  expect_value(f, "writing_stops_mean", (30 - 8) * k::detail::pairwise_sum(dt.data(), dt.size()) / 41);
  // Its one stroke has 42 samples, fewer than NIV's 152: skipped.
  expect_value(f, "number_of_changes_in_velocity_profile", 0);
  expect_value(f, "niv_strokes_skipped", 1);
}
