// The glyphora set checked against movements whose measures are known in
// closed form: a straight minimum-jerk movement, a circle at constant speed,
// and the same movement sampled at three rates.

#include "kinematics/glyphora_set.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace k = glyphora::kinematics;
using glyphora::trajectory::TrajectoryPoint;

namespace {

// Samples of a movement on paper at `rate` per second over `duration`, each
// stamped with its real time, which jitters by up to 1 ms.
std::vector<TrajectoryPoint> sampled(const std::function<std::pair<double, double>(double)>& at, double duration,
                                     double rate) {
  // The fixed seed repeats the same jitter on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-0.001, 0.001);
  std::vector<TrajectoryPoint> out;
  const auto n = static_cast<int>(std::lround(duration * rate));
  for (int i = 0; i <= n; ++i) {
    // The first and last samples carry no jitter, so the trial lasts exactly `duration`. At 200
    // per second the 5 ms steps shrink to 3 ms at worst, which keeps times increasing; a rate
    // above 500 could put them out of order.
    const double t = std::clamp(i / rate + (i == 0 || i == n ? 0.0 : jitter(rng)), 0.0, duration);
    const auto [x, y] = at(t);
    out.push_back({x, y, 50, t});
  }
  return out;
}

// Treats the whole trial as one stroke on paper with nothing in the air.
std::map<std::string, double> measures(const std::vector<TrajectoryPoint>& s, const k::GlyphoraOptions& options = {}) {
  const auto d = k::local_cubic_derivatives(s, options.half_window);
  k::Span span{0, s.size(), {{0, s.size()}}, {}};
  const auto values = k::glyphora_measures(s, d, span, options);
  std::map<std::string, double> out;
  // The column list depends on whether a resolution is set, so the same condition is passed here
  // to keep names and values aligned.
  for (std::size_t i = 0; i < values.size(); ++i) out[k::glyphora_columns(options.lines_per_mm.has_value())[i]] = values[i];
  return out;
}

constexpr double D = 1000, T = 1.0;  // tablet units, seconds

// Speed and acceleration are zero at both ends. Speed is D/T * (30u^2 - 60u^3 + 30u^4), which at u
// = 0.5 gives the peak of 1.875 D/T expected below.
std::pair<double, double> minimum_jerk(double t) {
  const double u = t / T;
  return {D * (10 * std::pow(u, 3) - 15 * std::pow(u, 4) + 6 * std::pow(u, 5)), 300.0};
}

}  // namespace

TEST(GlyphoraSet, AStraightMinimumJerkMovement) {
  const auto m = measures(sampled(minimum_jerk, T, 200));
  EXPECT_NEAR(m.at("speed_mean_units_per_s"), D / T, 0.005 * D / T);
  EXPECT_NEAR(m.at("speed_peak_units_per_s"), 1.875 * D / T, 0.01 * 1.875 * D / T);
  // The squared jerk integrates to 720 D^2/T^5; half of that, times T^5/D^2, is 360, whatever the
  // size or duration.
  EXPECT_NEAR(m.at("normalized_jerk"), std::sqrt(360.0), 0.05 * std::sqrt(360.0));
  EXPECT_EQ(m.at("niv"), 1);
  EXPECT_EQ(m.at("nia"), 2);  // one acceleration, one deceleration
  // x never turns back and y is constant, so the chords add up to D however the samples fall.
  EXPECT_NEAR(m.at("path_length_units"), D, 1e-6);
  EXPECT_NEAR(m.at("slant_deg"), 0, 1e-6);  // along the x axis
}

TEST(GlyphoraSet, ACircleAtConstantSpeed) {
  const double r = 500, turn_time = 2.0;
  const auto m = measures(sampled(
      [&](double t) {
        const double a = 2 * std::numbers::pi * t / turn_time;
        return std::pair<double, double>(1000 + r * std::cos(a), 1000 + r * std::sin(a));
      },
      turn_time, 200));
  // One full turn: a circumference of about 3141.6 units in 2 s, or 1570.8 units per second.
  EXPECT_NEAR(m.at("speed_mean_units_per_s"), 2 * std::numbers::pi * r / turn_time, 0.005 * 2 * std::numbers::pi * r / turn_time);
  EXPECT_LT(m.at("speed_sd_units_per_s"), 0.01 * m.at("speed_mean_units_per_s"));
}

TEST(GlyphoraSet, TheSameMovementAtThreeRatesGivesTheSameMeasures) {
  const auto at_200 = measures(sampled(minimum_jerk, T, 200));
  for (const double rate : {100.0, 133.0}) {
    const auto m = measures(sampled(minimum_jerk, T, rate));
    for (const char* name : {"duration_s", "path_length_units", "speed_mean_units_per_s", "speed_peak_units_per_s",
                             "acceleration_mean_units_per_s2", "acceleration_peak_units_per_s2", "normalized_jerk"})
      EXPECT_NEAR(m.at(name), at_200.at(name), 0.02 * std::abs(at_200.at(name))) << name << " at " << rate;
  }
}

TEST(GlyphoraSet, MillimetresPausesStopsAndPressure) {
  // Ink, 0.5 s in the air, ink that rests 300 ms in its middle.
  std::vector<TrajectoryPoint> s;
  for (int i = 0; i <= 40; ++i) s.push_back({100.0 + 5 * i, 100, 40, 0.005 * i});
  for (int i = 1; i <= 100; ++i) s.push_back({300.0 + i, 100, 0, 0.2 + 0.005 * i});
  for (int i = 0; i <= 120; ++i) {
    const double x = i < 30 ? 400.0 + 5 * i : i < 90 ? 545.0 : 545.0 + 5 * (i - 89);
    s.push_back({x, 100, 60, 0.705 + 0.005 * i});
  }
  k::GlyphoraOptions options;
  options.lines_per_mm = 10;
  const auto d = k::local_cubic_derivatives(s, options.half_window);
  const k::Span span{0, s.size(), {{0, 41}, {141, 262}}, {{41, 141}}};
  const auto values = k::glyphora_measures(s, d, span, options);
  std::map<std::string, double> m;
  for (std::size_t i = 0; i < values.size(); ++i) m[k::glyphora_columns(true)[i]] = values[i];
  EXPECT_EQ(m.at("pause_count"), 1);
  EXPECT_NEAR(m.at("pause_total_s"), 0.495, 1e-9);
  EXPECT_EQ(m.at("pauses_0_25_to_0_75_s"), 1);
  EXPECT_EQ(m.at("stop_count"), 1);
  // The fit's window blurs the rest's edges by up to its half-width.
  EXPECT_GT(m.at("stop_total_s"), 0.3 - 2 * 0.06);
  EXPECT_LE(m.at("stop_total_s"), 0.3);
  EXPECT_NEAR(m.at("pressure_mean"), (41 * 40 + 121 * 60) / 162.0, 1e-9);
  EXPECT_EQ(m.at("pressure_max"), 60);
  EXPECT_NEAR(m.at("path_length_mm"), m.at("path_length_units") / 10, 1e-9);
  // Each interval counts once, for the stroke of its first sample: the step
  // from the ink to the air is on paper, the one back to the ink in the air.
  EXPECT_NEAR(m.at("on_paper_s"), 0.205 + 0.6, 1e-9);
  EXPECT_NEAR(m.at("in_air_s"), 0.5, 1e-9);
  EXPECT_NEAR(m.at("on_paper_s") + m.at("in_air_s"), m.at("duration_s"), 1e-12);
  // A cut inside continuous ink (a letter boundary) loses no time.
  const k::Span cut{0, s.size(), {{0, 20}, {20, 41}, {141, 200}, {200, 262}}, {{41, 141}}};
  const auto cut_values = k::glyphora_measures(s, d, cut, options);
  for (const char* name : {"on_paper_s", "in_air_s"}) {
    const auto at = std::find(k::glyphora_columns(true).begin(), k::glyphora_columns(true).end(), name);
    EXPECT_NEAR(cut_values[static_cast<std::size_t>(at - k::glyphora_columns(true).begin())], m.at(name), 1e-12)
        << name;
  }
}

TEST(GlyphoraSet, ResolutionsInLinesPerMillimetreOrPerInch) {
  // Lines per inch are divided by 25.4, so 2540 gives 100. Zero, negative numbers and text without
  // a number give no value.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"10", 10.0}, {"2540lpi", 100.0}, {"5080lpi", 200.0}, {"0", std::nullopt}, {"-3", std::nullopt},
      {"fine", std::nullopt}, {"lpi", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const auto v = k::parse_resolution(text);
    // Stops the test on a mismatch, so `*expected` below is read only when it holds a value.
    ASSERT_EQ(v.has_value(), expected.has_value()) << text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *expected) << text;
    }
  }
}
