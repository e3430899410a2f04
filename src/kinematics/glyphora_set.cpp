#include "kinematics/glyphora_set.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "common/numformat.hpp"

namespace glyphora::kinematics {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Solves m b = r for two right-hand sides at once (4 x 4, elimination with
// partial pivoting); false when m is singular.
bool solve4(std::array<std::array<double, 4>, 4> m, std::array<double, 4>& r1, std::array<double, 4>& r2) {
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int i = c + 1; i < 4; ++i)
      if (std::abs(m[i][c]) > std::abs(m[p][c])) p = i;
    // The limit can be absolute because u stays within [-1, 1] for ordered times, so the size of
    // the entries depends on the number of samples but not on h or the time unit.
    if (std::abs(m[p][c]) < 1e-12) return false;
    std::swap(m[p], m[c]);
    std::swap(r1[p], r1[c]);
    std::swap(r2[p], r2[c]);
    const double inv = 1 / m[c][c];
    for (int i = c + 1; i < 4; ++i) {
      const double f = m[i][c] * inv;
      for (int j = c; j < 4; ++j) m[i][j] -= f * m[c][j];
      r1[i] -= f * r1[c];
      r2[i] -= f * r2[c];
    }
  }
  // Back substitution from the last unknown up: row c needs the unknowns after it already final in
  // r1 and r2, which hold the solutions on return.
  for (int c = 3; c >= 0; --c) {
    for (int j = c + 1; j < 4; ++j) {
      r1[c] -= m[c][j] * r1[j];
      r2[c] -= m[c][j] * r2[j];
    }
    const double inv = 1 / m[c][c];
    r1[c] *= inv;
    r2[c] *= inv;
  }
  return true;
}

// Both the column names and the counts are made from this table, so a change here moves them
// together. A bin holds its lower bound but not its upper: a pause of 0.25 s falls in the second.
// Pauses under 0.05 s or from 240 s up still enter the count and total, but no bin.
const std::array<std::pair<double, double>, 6> pause_bins = {
    {{0.05, 0.25}, {0.25, 0.75}, {0.75, 2}, {2, 3}, {3, 10}, {10, 240}}};

// to_string writes six decimals, so 0.25 goes from "0.250000" to "0.25" to "0_25". For 10 the
// zeros are cut from "10.000000" only back to the point, which protects the zero of the number
// itself and is then dropped.
std::string bin_name(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

// Peaks (or, with both, peaks and troughs) of a sequence, counted with a
// hysteresis of `delta`: a turn counts once the sequence has moved `delta`
// away from it, so that rounding-sized wiggles do not.
// Values that are missing (nan) are passed over.
double turns(const double* v, std::size_t n, double delta, bool troughs_too) {
  std::size_t first = 0;
  while (first < n && std::isnan(v[first])) ++first;
  // A sequence without values is missing, not a count of 0.
  if (first == n) return nan;
  // Written as a negation so that a nan delta also ends here.
  if (!(delta > 0)) return 0;
  double count = 0;
  int direction = 0;  // +1 rising, -1 falling, 0 not yet known
  // The extreme reached since the last turn. With delta 2, the values 0, 5, 1, 4 rise to 5, count
  // a peak at 1 and, with troughs_too, a trough at 4: 1 or 2 turns. The final 4 is no peak, since
  // nothing falls away from it.
  double extreme = v[first];
  const double start = v[first];
  for (std::size_t i = first + 1; i < n; ++i) {
    const double x = v[i];
    if (std::isnan(x)) continue;
    if (direction >= 0) {
      if (x > extreme) extreme = x;
      if (extreme - x > delta) {
        // A fall while the direction is still unknown only sets it: a sequence that starts high
        // and drops has not shown a peak.
        if (direction == 1) ++count;  // a peak
        direction = -1;
        extreme = x;
      } else if (direction == 0 && x - start > delta) {
        direction = 1;
      }
    } else {
      if (x < extreme) extreme = x;
      if (x - extreme > delta) {
        if (troughs_too) ++count;  // a trough
        direction = 1;
        extreme = x;
      }
    }
  }
  return count;
}

}  // namespace

Derivatives local_cubic_derivatives(std::span<const trajectory::TrajectoryPoint> s, double h) {
  Derivatives d;
  local_cubic_derivatives(s, h, d);
  return d;
}

namespace {

// The normal equations of a local cubic need only the sums of u^k (k to 6)
// and of x u^k, y u^k (k to 3), u being the time from the centre sample
// over h.
struct PowerSums {
  double p[7] = {}, x[4] = {}, y[4] = {};

  // Adds (sign 1) or takes away (-1) a sample at u.
  void add(const trajectory::TrajectoryPoint& q, double u, double sign) {
    const double u2 = u * u, u3 = u2 * u;
    const double pw[7] = {1, u, u2, u3, u2 * u2, u2 * u3, u3 * u3};
    for (int k = 0; k < 7; ++k) p[k] += sign * pw[k];
    for (int k = 0; k < 4; ++k) {
      x[k] += sign * q.x * pw[k];
      y[k] += sign * q.y * pw[k];
    }
  }
  // The same sums about a centre moved by delta (in units of h): the
  // binomial expansion of (u - delta)^k.
  void recentre(double delta) {
    static constexpr double binomial[7][7] = {
        {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
    double minus[7] = {1};
    for (int k = 1; k < 7; ++k) minus[k] = minus[k - 1] * -delta;
    PowerSums moved;
    for (int k = 0; k < 7; ++k)
      for (int m = 0; m <= k; ++m) {
        const double f = binomial[k][m] * minus[k - m];
        moved.p[k] += f * p[m];
        if (k < 4) {
          moved.x[k] += f * x[m];
          moved.y[k] += f * y[m];
        }
      }
    *this = moved;
  }
};

// Sample i's derivatives from the cubic's coefficients (in u).
void set_derivatives(Derivatives& d, std::size_t i, const std::array<double, 4>& bx, const std::array<double, 4>& by,
                     double inv_h, double acceleration_scale, double jerk_scale) {
  d.vx[i] = bx[1] * inv_h;
  d.vy[i] = by[1] * inv_h;
  d.ax[i] = bx[2] * acceleration_scale;
  d.ay[i] = by[2] * acceleration_scale;
  d.jx[i] = bx[3] * jerk_scale;
  d.jy[i] = by[3] * jerk_scale;
  d.speed[i] = std::sqrt(d.vx[i] * d.vx[i] + d.vy[i] * d.vy[i]);
  d.acceleration[i] = std::sqrt(d.ax[i] * d.ax[i] + d.ay[i] * d.ay[i]);
  if (d.speed[i] > 0) d.tangential[i] = (d.vx[i] * d.ax[i] + d.vy[i] * d.ay[i]) / d.speed[i];
}

}  // namespace

void local_cubic_derivatives(std::span<const trajectory::TrajectoryPoint> s, double h, Derivatives& d) {
  const std::size_t n = s.size();
  for (auto* v : {&d.vx, &d.vy, &d.ax, &d.ay, &d.jx, &d.jy, &d.speed, &d.acceleration, &d.tangential})
    v->assign(n, nan);
  // repeats[j]: how many samples up to j have the time of the one before,
  // so that a window's distinct times are counted without a pass over it.
  thread_local std::vector<std::size_t> repeats;
  repeats.assign(n, 0);
  for (std::size_t j = 1; j < n; ++j) repeats[j] = repeats[j - 1] + (s[j].t == s[j - 1].t);
  // The sums slide with the window: moved to the next centre, less the
  // samples that leave, plus those that enter; summed afresh every 16
  // samples, so rounding cannot build up.
  const double inv_h = 1 / h, acceleration_scale = 2 * inv_h * inv_h, jerk_scale = 6 * inv_h * inv_h * inv_h;
  auto add = [&](PowerSums& sums, std::size_t j, double centre, double sign) {
    sums.add(s[j], (s[j].t - centre) * inv_h, sign);
  };
  PowerSums sums;
  std::size_t lo = 0, hi = 0;  // the window [lo, hi)
  std::size_t sum_lo = 0, sum_hi = 0;
  double centre = 0;
  int slid = -1;  // samples since the sums were made afresh; -1: none to slide
  for (std::size_t i = 0; i < n; ++i) {
    while (lo < i && s[i].t - s[lo].t > h) ++lo;
    if (hi < i + 1) hi = i + 1;
    while (hi < n && s[hi].t - s[i].t <= h) ++hi;
    if (hi - lo < 5) {
      slid = -1;
      continue;
    }
    if (slid < 0 || slid >= 16) {
      sums = PowerSums{};
      for (std::size_t j = lo; j < hi; ++j) add(sums, j, s[i].t, 1);
      slid = 0;
    } else {
      sums.recentre((s[i].t - centre) * inv_h);
      for (std::size_t j = sum_lo; j < lo; ++j) add(sums, j, s[i].t, -1);
      for (std::size_t j = sum_hi; j < hi; ++j) add(sums, j, s[i].t, 1);
      ++slid;
    }
    sum_lo = lo;
    sum_hi = hi;
    centre = s[i].t;
    const std::size_t distinct = (hi - lo) - (repeats[hi - 1] - repeats[lo]);
    const double* power = sums.p;
    std::array<double, 4> bx = {sums.x[0], sums.x[1], sums.x[2], sums.x[3]};
    std::array<double, 4> by = {sums.y[0], sums.y[1], sums.y[2], sums.y[3]};
    std::array<std::array<double, 4>, 4> m;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) m[a][b] = power[a + b];
    if (distinct < 4 || !solve4(m, bx, by)) continue;
    set_derivatives(d, i, bx, by, inv_h, acceleration_scale, jerk_scale);
  }
}

const std::vector<std::string>& glyphora_columns(bool with_mm) {
  static const std::vector<std::string> base = [] {
    std::vector<std::string> c = {"duration_s",
                                  "on_paper_s",
                                  "in_air_s",
                                  "on_paper_in_air_ratio",
                                  "path_length_units",
                                  "displacement_units",
                                  "speed_mean_units_per_s",
                                  "speed_peak_units_per_s",
                                  "speed_sd_units_per_s",
                                  "acceleration_mean_units_per_s2",
                                  "acceleration_peak_units_per_s2",
                                  "normalized_jerk",
                                  "niv",
                                  "nia",
                                  "pressure_mean",
                                  "pressure_sd",
                                  "pressure_max",
                                  "pause_count",
                                  "pause_total_s",
                                  "pause_mean_s"};
    for (const auto& [lo, hi] : pause_bins) c.push_back("pauses_" + bin_name(lo) + "_to_" + bin_name(hi) + "_s");
    for (const char* name : {"stop_count", "stop_total_s", "stop_mean_s", "slant_deg"}) c.emplace_back(name);
    return c;
  }();
  // The millimetre columns come last, so the position of a base column is the same in both lists.
  static const std::vector<std::string> with = [] {
    std::vector<std::string> c = base;
    for (const char* name : {"path_length_mm", "displacement_mm", "speed_mean_mm_per_s", "speed_peak_mm_per_s",
                             "speed_sd_mm_per_s", "acceleration_mean_mm_per_s2", "acceleration_peak_mm_per_s2"})
      c.emplace_back(name);
    return c;
  }();
  return with_mm ? with : base;
}

std::optional<double> parse_resolution(std::string_view text) {
  double per = 1;
  if (text.ends_with("lpi")) {
    text.remove_suffix(3);
    per = 25.4;
  }
  const auto v = numformat::parse_decimal(text);
  // The negated comparison turns away nan together with zero and negative values.
  if (!v || !(*v > 0) || !std::isfinite(*v)) return std::nullopt;
  return *v / per;
}

bool is_count_column(std::string_view c) {
  return c.ends_with("_count") || c.ends_with("_nfinite") || c.starts_with("pauses_") ||
         c.starts_with("stroke_count_") || c == "niv" || c == "nia" || c == "number_of_interruptions" ||
         c == "number_of_changes_in_velocity_profile" || c == "niv_strokes_skipped";
}

bool is_time_free_column(std::string_view c) {
  for (const char* prefix :
       {"path_length_", "displacement_", "pressure_", "stroke_count_", "stroke_length_", "stroke_height_",
        "stroke_width_", "writing_length_", "writing_height_", "writing_width_", "number_of_interruptions"})
    if (c.starts_with(prefix)) return true;
  return false;
}

bool is_seconds_column(std::string_view c) {
  if (is_count_column(c) || c.starts_with("ratio_")) return false;
  return (c.ends_with("_s") && !c.ends_with("_per_s")) || c.find("duration") != std::string_view::npos ||
         c.starts_with("writing_stops_");
}

bool time_goes_backward(std::span<const trajectory::TrajectoryPoint> s, const Span& span) {
  for (std::size_t i = span.begin + 1; i < span.end; ++i)
    if (s[i].t < s[i - 1].t) return true;
  return false;
}

namespace {

std::vector<double> glyphora_measures_as_timed(std::span<const trajectory::TrajectoryPoint> s, const Derivatives& d,
                                               const Span& span, const GlyphoraOptions& options);

}  // namespace

std::vector<double> glyphora_measures(std::span<const trajectory::TrajectoryPoint> s, const Derivatives& d,
                                      const Span& span, const GlyphoraOptions& options) {
  std::vector<double> out = glyphora_measures_as_timed(s, d, span, options);
  if (time_goes_backward(s, span)) {
    const auto& columns = glyphora_columns(options.lines_per_mm.has_value());
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!is_time_free_column(columns[i])) out[i] = nan;
  }
  return out;
}

namespace {

// Duration, time on paper and in the air, and their ratio; returns the duration.
double add_durations(std::span<const trajectory::TrajectoryPoint> s, const Span& span, std::vector<double>& out) {
  const std::size_t b = span.begin, e = span.end;
  // Every interval between two consecutive samples of the unit counts for
  // the kind of the stroke its first sample belongs to: on paper + in the
  // air = duration, and a cut inside continuous ink loses no time. The
  // strokes in sample order, each running to the next one's first sample
  // (the last to the unit's last sample).
  std::vector<std::tuple<std::size_t, std::size_t, bool>> strokes;  // begin, end, on paper
  for (const auto& [rb, re] : span.on_paper)
    if (re > rb) strokes.emplace_back(rb, re, true);
  for (const auto& [rb, re] : span.in_air)
    if (re > rb) strokes.emplace_back(rb, re, false);
  std::sort(strokes.begin(), strokes.end());
  double on = 0, air = 0;
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    const auto [rb, re, paper] = strokes[k];
    const std::size_t to = k + 1 < strokes.size() ? std::get<0>(strokes[k + 1]) : re - 1;
    (paper ? on : air) += s[to].t - s[rb].t;
  }
  const double duration = s[e - 1].t - s[b].t;
  out.insert(out.end(), {duration, on, air, air > 0 ? on / air : nan});
  return duration;
}

// The measures of the movement that are also given in millimetres.
struct Motion {
  double length, displacement, speed_mean, speed_peak, speed_sd, accel_mean, accel_peak;
};

// Path, speed, acceleration, jerk, turns and pressure.
Motion add_motion(std::span<const trajectory::TrajectoryPoint> s, const Derivatives& d, const Span& span,
                  std::vector<double>& out, double duration) {
  const std::size_t b = span.begin, e = span.end;
  // One pass gathers the sums; a second the deviations for the SDs.
  //   path length: distances between consecutive samples;
  //   speed and acceleration: time averages (trapezoids over consecutive
  //   samples that both have values), peaks, the speed's SD over samples;
  //   jerk: the integral of jx² + jy² (trapezoids);
  //   pressure: mean, SD and maximum over the samples on paper.
  double length = 0, speed_area = 0, accel_area = 0, timed = 0, jerk_integral = 0;
  double speed_peak = nan, accel_peak = nan, speed_sum = 0, tangential_peak = 0;
  double pressure_sum = 0, pressure_max = nan;
  std::size_t speed_count = 0, pressure_count = 0;
  bool any_jerk = false;
  for (std::size_t i = b; i < e; ++i) {
    const double v = d.speed[i];
    if (!std::isnan(v)) {
      speed_sum += v;
      ++speed_count;
      if (!(v <= speed_peak)) speed_peak = v;
      if (!(d.acceleration[i] <= accel_peak)) accel_peak = d.acceleration[i];
    }
    if (!std::isnan(d.tangential[i])) tangential_peak = std::max(tangential_peak, std::abs(d.tangential[i]));
    if (s[i].z > 0) {
      pressure_sum += s[i].z;
      ++pressure_count;
      if (!(s[i].z <= pressure_max)) pressure_max = s[i].z;
    }
    if (i == b) continue;
    const double dx = s[i].x - s[i - 1].x, dy = s[i].y - s[i - 1].y;
    length += std::sqrt(dx * dx + dy * dy);
    const double dt = s[i].t - s[i - 1].t;
    if (!(dt > 0) || std::isnan(v) || std::isnan(d.speed[i - 1])) continue;
    speed_area += (d.speed[i - 1] + v) / 2 * dt;
    accel_area += (d.acceleration[i - 1] + d.acceleration[i]) / 2 * dt;
    timed += dt;
    const double j0 = d.jx[i - 1] * d.jx[i - 1] + d.jy[i - 1] * d.jy[i - 1];
    const double j1 = d.jx[i] * d.jx[i] + d.jy[i] * d.jy[i];
    jerk_integral += (j0 + j1) / 2 * dt;
    any_jerk = true;
  }
  double speed_ss = 0, pressure_ss = 0;
  const double speed_avg = speed_count ? speed_sum / static_cast<double>(speed_count) : nan;
  const double pressure_mean = pressure_count ? pressure_sum / static_cast<double>(pressure_count) : nan;
  for (std::size_t i = b; i < e; ++i) {
    if (!std::isnan(d.speed[i])) speed_ss += (d.speed[i] - speed_avg) * (d.speed[i] - speed_avg);
    if (s[i].z > 0) pressure_ss += (s[i].z - pressure_mean) * (s[i].z - pressure_mean);
  }
  const double dxe = s[e - 1].x - s[b].x, dye = s[e - 1].y - s[b].y;
  const double displacement = std::sqrt(dxe * dxe + dye * dye);
  const double speed_mean = timed > 0 ? speed_area / timed : nan;
  const double accel_mean = timed > 0 ? accel_area / timed : nan;
  const double sd = speed_count ? std::sqrt(speed_ss / static_cast<double>(speed_count)) : nan;
  out.insert(out.end(), {length, displacement, speed_mean, speed_peak, sd, accel_mean, accel_peak});
  const Motion m{length, displacement, speed_mean, speed_peak, sd, accel_mean, accel_peak};
  // Normalized jerk: sqrt(1/2 * integral of jerk^2 dt * duration^5 / length^2).
  const double d2 = duration * duration;
  out.push_back(any_jerk && length > 0 ? std::sqrt(0.5 * jerk_integral * d2 * d2 * duration / (length * length)) : nan);
  out.push_back(turns(d.speed.data() + b, e - b, 0.01 * speed_peak, false));
  out.push_back(turns(d.tangential.data() + b, e - b, 0.01 * tangential_peak, true));
  if (pressure_count == 0)
    out.insert(out.end(), {nan, nan, nan});
  else
    out.insert(out.end(), {pressure_mean, std::sqrt(pressure_ss / static_cast<double>(pressure_count)), pressure_max});

  return m;
}

void add_pauses(std::span<const trajectory::TrajectoryPoint> s, const Span& span, std::vector<double>& out) {
  // Pauses: in-air stretches between two on-paper strokes of the span.
  std::vector<double> pauses;
  for (const auto& range : span.in_air) {
    const std::size_t rb = range.first, re = range.second;  // lambdas below take them
    if (re <= rb) continue;
    const bool after_ink = std::any_of(span.on_paper.begin(), span.on_paper.end(),
                                       [&](const auto& r) { return r.second <= rb && r.second > r.first; });
    const bool before_ink = std::any_of(span.on_paper.begin(), span.on_paper.end(),
                                        [&](const auto& r) { return r.first >= re && r.second > r.first; });
    if (after_ink && before_ink) pauses.push_back(s[re - 1].t - s[rb].t);
  }
  double pause_total = 0;
  for (const double p : pauses) pause_total += p;
  out.push_back(static_cast<double>(pauses.size()));
  out.push_back(pause_total);
  out.push_back(pauses.empty() ? nan : pause_total / static_cast<double>(pauses.size()));
  for (const auto& bin : pause_bins) {
    const double lo = bin.first, hi = bin.second;
    out.push_back(
        static_cast<double>(std::count_if(pauses.begin(), pauses.end(), [&](double p) { return p >= lo && p < hi; })));
  }
}

void add_stops(std::span<const trajectory::TrajectoryPoint> s, const Derivatives& d, const Span& span,
               std::vector<double>& out, const GlyphoraOptions& options) {
  // Stops on paper: the speed under the threshold for long enough.
  const double threshold = options.stop_speed * options.lines_per_mm.value_or(1.0);
  std::vector<double> stops;
  for (const auto& [rb, re] : span.on_paper) {
    std::optional<std::size_t> start;
    for (std::size_t i = rb; i <= re; ++i) {
      const bool slow = i < re && !std::isnan(d.speed[i]) && d.speed[i] < threshold;
      if (slow && !start) start = i;
      if (!slow && start) {
        const double stop = s[i - 1].t - s[*start].t;
        if (stop >= options.stop_min_duration) stops.push_back(stop);
        start.reset();
      }
    }
  }
  double stop_total = 0;
  for (const double x : stops) stop_total += x;
  out.push_back(static_cast<double>(stops.size()));
  out.push_back(stop_total);
  out.push_back(stops.empty() ? nan : stop_total / static_cast<double>(stops.size()));
}

void add_slant(const Derivatives& d, const Span& span, std::vector<double>& out) {
  // Slant: the mean orientation of the movement on paper (an axial mean:
  // up and down strokes count alike), in degrees from the x axis.
  double c2 = 0, s2 = 0;
  for (const auto& [rb, re] : span.on_paper)
    for (std::size_t i = rb; i < re; ++i)
      if (!std::isnan(d.vx[i])) {
        c2 += d.vx[i] * d.vx[i] - d.vy[i] * d.vy[i];
        s2 += 2 * d.vx[i] * d.vy[i];
      }
  double slant = c2 == 0 && s2 == 0 ? nan : std::atan2(s2, c2) / 2 * 180 / std::numbers::pi;
  if (slant < 0) slant += 180;
  out.push_back(slant);
}

std::vector<double> glyphora_measures_as_timed(std::span<const trajectory::TrajectoryPoint> s, const Derivatives& d,
                                               const Span& span, const GlyphoraOptions& options) {
  const std::size_t n_columns = glyphora_columns(options.lines_per_mm.has_value()).size();
  if (span.end <= span.begin) return std::vector<double>(n_columns, nan);
  std::vector<double> out;
  out.reserve(n_columns);
  const double duration = add_durations(s, span, out);
  const Motion m = add_motion(s, d, span, out, duration);
  add_pauses(s, span, out);
  add_stops(s, d, span, out, options);
  add_slant(d, span, out);
  if (options.lines_per_mm) {
    const double k = *options.lines_per_mm;
    out.insert(out.end(), {m.length / k, m.displacement / k, m.speed_mean / k, m.speed_peak / k, m.speed_sd / k,
                           m.accel_mean / k, m.accel_peak / k});
  }
  return out;
}

}  // namespace

}  // namespace glyphora::kinematics
