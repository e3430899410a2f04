#pragma once
// The "glyphora" measure set: kinematic and temporal measures of strokes,
// characters and trials, from derivatives that use the samples' real times.
// docs/kinematics.md gives every formula and parameter.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/trajectory.hpp"

namespace glyphora::kinematics {

struct GlyphoraOptions {
  // Half-width of the local cubic fit that gives the derivatives (seconds):
  // 60 ms filters like a low-pass of about 12 Hz.
  double half_window = 0.060;
  // Tablet lines per millimetre; with it, lengths and their derivatives
  // are also given in millimetres.
  std::optional<double> lines_per_mm;
  // An on-paper stop: the speed below this (mm/s with a resolution, tablet
  // units per second without) for at least `stop_min_duration` seconds.
  double stop_speed = 1.0;
  double stop_min_duration = 0.030;
};

// Velocity, acceleration and jerk at every sample of a trial, from a cubic
// fitted by least squares to the samples within the half-window around it
// (by their real times). Absent (nan) where fewer than 5 samples with at
// least 4 distinct times fall in the window.
struct Derivatives {
  std::vector<double> vx, vy, ax, ay, jx, jy;
  std::vector<double> speed, acceleration, tangential;  // |v|, |a|, v·a/|v|
};
Derivatives local_cubic_derivatives(std::span<const trajectory::TrajectoryPoint> samples, double half_window);
// The same into `out`, whose storage is reused.
void local_cubic_derivatives(std::span<const trajectory::TrajectoryPoint> samples, double half_window,
                             Derivatives& out);

// One measured stretch of a trial: samples [begin, end) and, for the
// durations on paper and in the air, the strokes it is made of.
struct Span {
  std::size_t begin = 0, end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> on_paper, in_air;  // stroke sample ranges
};

const std::vector<std::string>& glyphora_columns(bool with_mm);

// Tablet lines per millimetre from "10" (lines per mm) or "2540lpi" (lines
// per inch, as tablets are sold: 2540lpi is 100 lines/mm, 5080lpi 200).
// Absent for anything else or a value not above 0.
std::optional<double> parse_resolution(std::string_view text);

// Whether a column of either set holds a count (written as a whole number).
bool is_count_column(std::string_view column);

// One value per column (nan where missing).
// Where the time goes backward inside the span, every measure that involves
// time (all but path length, displacement and pressure) is missing (NaN):
// a negative duration or speed would pass for a measurement.
std::vector<double> glyphora_measures(std::span<const trajectory::TrajectoryPoint> samples, const Derivatives& d,
                                      const Span& span, const GlyphoraOptions& options);

// A measure of either set that involves no time: lengths, sizes, pressure
// and counts of strokes.
bool is_time_free_column(std::string_view column);

// A column of times or durations in seconds, of either set. Its values are
// written rounded to the microsecond, the finest time that session files
// carry, so that a difference of times read from a file shows as written
// (6.012, not 6.0120000000000005).
bool is_seconds_column(std::string_view column);

// Whether a sample of the span has an earlier time than the one before it.
bool time_goes_backward(std::span<const trajectory::TrajectoryPoint> samples, const Span& span);

}  // namespace glyphora::kinematics
