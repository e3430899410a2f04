/*
 * Computes one fixed-length row of handwriting features from a trial's raw samples. The samples
 * are trimmed to the span between the first and last one on the surface and cut into strokes at
 * pen changes. A series of steps then appends values to one shared output vector. Their order is a
 * contract: it must match the order of the column names, and some steps use what an earlier one
 * stored, such as sample positions or stroke durations. Missing features are written as nan and
 * never left out, so that each value stays under its name.
 */
#include "kinematics/bdalab.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "common/stats.hpp"

namespace glyphora::kinematics {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The spacing of doubles at 1. Added to a divisor, it turns a division by a zero duration into a
// very large finite number instead of infinity, and leaves ordinary durations practically
// unchanged.
constexpr double eps = 2.220446049250313e-16;

// The order here must be that of the values statistics() returns, and the length sets how many
// nans stand in for a missing group.
const std::vector<std::string> stat_names = {"mean", "median", "std", "iqr", "percentile_5", "percentile_95"};
// The index is the kind used throughout: 0 for on the surface, 1 for in the air.
const char* const kinds[2] = {"on_surface", "in_air"};

}  // namespace

// Floating-point addition is not associative, so the grouping of the terms decides the last bits
// of the result. Changing the block sizes or the order of additions changes the features slightly.
double detail::pairwise_sum(const double* a, std::size_t n) {
  if (n < 8) {
    double res = 0.;
    for (std::size_t i = 0; i < n; ++i) res += a[i];
    return res;
  }
  if (n <= 128) {
    // Eight running sums, each taking every eighth value, are joined in a fixed tree. For n = 20
    // they cover values 0 to 15, and the remaining four are added one by one.
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    std::size_t i = 8;
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[i + static_cast<std::size_t>(j)];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  std::size_t n2 = n / 2;
  // The left part is cut to a multiple of 8 so that it leaves no tail at this split: n = 200
  // splits into 96 and 104.
  n2 -= n2 % 8;
  return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

namespace {

using detail::pairwise_sum;
using stats::quantile_at;

// An empty array gives 0 / 0, which is nan.
double mean_of(const std::vector<double>& b) {
  return pairwise_sum(b.data(), b.size()) / static_cast<double>(b.size());
}

// mean, median, std, iqr, percentile_5, percentile_95 of an array. The
// sums follow the array's order (as numpy's); the order statistics are
// selected, not sorted for.
std::vector<double> statistics(const std::vector<double>& a) {
  // NaNs are dropped here but infinities stay. One infinite velocity, from a zero time step,
  // therefore makes the mean infinite and the deviation nan, while the median can remain finite.
  std::vector<double> b;
  b.reserve(a.size());
  for (const double v : a)
    if (!std::isnan(v)) b.push_back(v);
  const std::size_t m = b.size();
  const bool any_finite = std::any_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
  double mean = nan, std_dev = nan;
  if (!a.empty() && any_finite) {
    mean = mean_of(b);
    std::vector<double> sq(m);
    for (std::size_t i = 0; i < m; ++i) sq[i] = (b[i] - mean) * (b[i] - mean);
    // Divides by m, not m - 1: this is the population deviation, so a single value gives 0.
    std_dev = std::sqrt(pairwise_sum(sq.data(), m) / static_cast<double>(m));
  }
  // The positions every statistic needs, in ascending order, each placed
  // with one selection over what lies above the one before.
  std::vector<std::size_t> positions;
  // Registers the two ranks between which a quantile falls. With m = 11 and q = 0.25, h is 2.5 and
  // ranks 2 and 3 are needed. At the top of the range only the last rank exists, which also covers
  // m = 1.
  auto need = [&](double q) {
    if (m == 0) return;
    const double h = static_cast<double>(m - 1) * q;
    if (h >= static_cast<double>(m - 1)) {
      positions.push_back(m - 1);
      return;
    }
    const auto i = static_cast<std::size_t>(std::floor(h));
    positions.push_back(i);
    positions.push_back(i + 1);
  };
  for (const double q : {0.05, 0.25, 0.5, 0.75, 0.95}) need(q);
  if (m > 0) {
    // The middle ranks for the median: 1 and 2 when m is 4, twice rank 2 when m is 5. Duplicates
    // go in the step below.
    positions.push_back((m - 1) / 2);
    positions.push_back(m / 2);
  }
  // The selection loop needs strictly rising positions, because each pass leaves everything before
  // start untouched.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::size_t start = 0;
  // After each pass b[p] holds the value it would have in a full sort, and nothing behind it is
  // smaller. The next pass can therefore work on the rest alone.
  for (const std::size_t p : positions) {
    const auto first = b.begin() + static_cast<std::ptrdiff_t>(start);
    if (p == start)  // the next one up: the least of the rest
      std::iter_swap(first, std::min_element(first, b.end()));
    else
      std::nth_element(first, b.begin() + static_cast<std::ptrdiff_t>(p), b.end());
    start = p + 1;
  }
  // b is in sorted order only at the positions placed above, so a new quantile read through this
  // needs its own need() call first.
  auto at = [&](std::size_t i) { return b[i]; };
  const double q25 = quantile_at(m, 0.25, at), q75 = quantile_at(m, 0.75, at);
  // The test avoids subtracting infinities and gives nan when either quartile is not finite.
  const double iqr = std::isfinite(q25) && std::isfinite(q75) ? q75 - q25 : nan;
  if (a.empty() || !any_finite) return {nan, nan, nan, iqr, nan, nan};
  const double median = m % 2 ? b[(m - 1) / 2] : (b[m / 2 - 1] + b[m / 2]) / 2;
  return {mean, median, std_dev, iqr, quantile_at(m, 5.0 / 100.0, at), quantile_at(m, 95.0 / 100.0, at)};
}

// Neither NaN nor infinity counts, so this shows how many derivative values were usable numbers.
double finite_count(const std::vector<double>& a) {
  return static_cast<double>(std::count_if(a.begin(), a.end(), [](double v) { return std::isfinite(v); }));
}

// Neighbouring strokes meet without sharing a sample, so the movement across a pen change belongs
// to neither of them.
struct Stroke {
  std::size_t begin, end;  // samples [begin, end) of the trimmed sample
  bool on;
};

// Parallel arrays: one index means the same sample in all of them, and pen is 1 on the surface and
// 0 in the air.
struct Sample {
  std::vector<double> x, y, t, p;
  std::vector<int> pen;
  std::size_t size() const { return x.size(); }
};

// velocity, acceleration and jerk along one axis (0 xy, 1 x, 2 y) of a stroke.
void derivatives(const Sample& s, const Stroke& k, int axis, std::vector<double>& v, std::vector<double>& a,
                 std::vector<double>& j) {
  // Results are appended, so a caller can pool many strokes in one array without forming a
  // difference across two of them. A stroke of n samples adds n - 1 velocities, n - 2
  // accelerations and n - 3 jerks, as far as these are positive.
  const std::size_t n = k.end - k.begin;
  if (n < 2) return;
  std::vector<double> vel(n - 1), dt(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t p = k.begin + i;
    const double dx = s.x[p + 1] - s.x[p], dy = s.y[p + 1] - s.y[p];
    dt[i] = s.t[p + 1] - s.t[p];
    // All three are magnitudes. On a single axis a change of direction is therefore invisible, and
    // the acceleration is the change of speed.
    const double d = axis == 0 ? std::sqrt(dx * dx + dy * dy) : axis == 1 ? std::abs(dx) : std::abs(dy);
    vel[i] = d / dt[i];
  }
  v.insert(v.end(), vel.begin(), vel.end());
  std::vector<double> acc;
  // Each difference is divided by the later of the two intervals. For x = 0, 1, 3 at t = 0, 1, 3
  // the speeds are 1 and 1, and the acceleration is (1 - 1) / 2 = 0. The bound is written i + 1 <
  // size because size - 1 would wrap around on an empty array.
  for (std::size_t i = 0; i + 1 < vel.size(); ++i) acc.push_back((vel[i + 1] - vel[i]) / dt[i + 1]);
  a.insert(a.end(), acc.begin(), acc.end());
  for (std::size_t i = 0; i + 1 < acc.size(); ++i) j.push_back((acc[i + 1] - acc[i]) / dt[i + 2]);
}

std::vector<double> xy_velocity(const Sample& s, const Stroke& k) {
  std::vector<double> v, a, j;
  derivatives(s, k, 0, v, a, j);
  return v;
}

// Latest minus earliest time, wherever in the stroke they stand, so the result is not negative
// even for unordered times. A one-sample stroke lasts 0, and the step to the next stroke is not
// included.
double stroke_duration(const Sample& s, const Stroke& k) {
  const auto [lo, hi] = std::minmax_element(s.t.begin() + static_cast<std::ptrdiff_t>(k.begin),
                                            s.t.begin() + static_cast<std::ptrdiff_t>(k.end));
  return *hi - *lo;
}

// Needs at least two samples; with one there is no interval and the mean is nan.
double mean_interval(const Sample& s, const Stroke& k) {
  std::vector<double> dt;
  for (std::size_t p = k.begin; p + 1 < k.end; ++p) dt.push_back(s.t[p + 1] - s.t[p]);
  return mean_of(dt);
}

// Pauses inside on-surface strokes: (count, durations), or absent when the
// library fails (a one-sample on-surface stroke).
std::optional<std::vector<double>> writing_stops(const Sample& s, const std::vector<Stroke>& strokes) {
  std::vector<std::pair<double, double>> stops;  // (L, R) as recorded
  const Stroke* last_on = nullptr;
  for (const Stroke& k : strokes) {
    if (!k.on) continue;
    const std::size_t n = k.end - k.begin;
    // A single such stroke voids the result for the whole trial, not just for itself. It also
    // guarantees that v below has at least one element.
    if (n == 1) return std::nullopt;
    last_on = &k;
    std::vector<double> v = xy_velocity(s, k);
    const std::size_t m = v.size();
    for (double& x : v)
      if (x <= 1) x = 0;
    // The shortest pause, as a number of samples: a mean interval of 0.01 s gives 0.015 / 0.01 =
    // 1.5, rounded up to 2. A run must be longer than this to count.
    const double ns = std::ceil(0.015 / mean_interval(s, k));
    std::vector<bool> z(m);
    for (std::size_t i = 0; i < m; ++i) z[i] = v[i] == 0;
    // Each run of zero speeds gives one L and one R, so equal indices belong together. L is the
    // index before the run and R its last index: zeros at 3 to 8 give (2, 8). A run touching the
    // start takes L = 0, and one touching the end takes R = m.
    std::vector<double> L, R;
    if (z[0]) L.push_back(0);
    for (std::size_t i = 0; i + 2 <= m; ++i) {
      if (z[i + 1] && !z[i]) L.push_back(static_cast<double>(i));
      if (z[i] && !z[i + 1]) R.push_back(static_cast<double>(i));
    }
    if (z[m - 1]) R.push_back(static_cast<double>(m));
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t i = 0; i < std::min(L.size(), R.size()); ++i)
      if (R[i] - L[i] > ns) pairs.emplace_back(L[i], R[i]);
    const std::size_t P = pairs.size();
    std::vector<bool> mark_l(P), mark_r(P);
    // Pauses less than 2 * ns apart are to be merged: the right end of one and the left end of the
    // next are marked as inner ends.
    for (std::size_t i = 0; i + 1 < P; ++i)
      if (pairs[i + 1].first - pairs[i].second < 2 * ns) mark_l[i + 1] = mark_r[i] = true;
    std::vector<std::pair<std::pair<double, double>, bool>> kept;  // pair, R marked
    // A pause marked on both sides lies inside a chain and is dropped, which leaves just the first
    // and last of each chain for the joining below.
    for (std::size_t i = 0; i < P; ++i)
      if (!(mark_l[i] && mark_r[i])) kept.push_back({pairs[i], mark_r[i]});
    // With ns = 2, the pairs (0, 5), (7, 12) and (14, 20) have gaps of 2. The middle one is gone
    // by now, and the first takes over the right end of the last, giving (0, 20).
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].second && i + 1 < kept.size()) {
        kept[i].first.second = kept[i + 1].first.second;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i + 1));
      }
      // Moves the stroke's own indices to those of the trimmed sample. The offset cancels out in
      // the durations, but the - 1 on the right end does not: (0, 20) is timed as 19 intervals.
      const double off = static_cast<double>(k.begin);
      stops.emplace_back(kept[i].first.first + off, kept[i].first.second + off - 1);
    }
  }
  std::vector<double> durations;
  if (!last_on) return durations;
  // The mean interval of the last on-surface stroke times the stops of all strokes, including
  // earlier ones that were sampled at another pace.
  const double M = mean_interval(s, *last_on);
  // (R' - L') intervals: R' already stands one before the run's end.
  for (const auto& [l, r] : stops) durations.push_back((r - l) * M);
  return durations;
}

// The smoothed speed of a stroke: a 50-tap Gaussian (sigma 10) run forward
// and backward over an odd extension of 150 samples at each end.
std::vector<double> smoothed(const std::vector<double>& v) {
  // Needs at least 151 speeds, as the extensions read up to v[150] and down to v[m - 151];
  // add_niv() skips shorter strokes.
  const std::size_t m = v.size(), E = 150;
  double w[50], total = 0;
  for (int j = 0; j < 50; ++j) {
    w[j] = std::exp(-(j - 24.5) * (j - 24.5) / 200.0);
    total += w[j];
  }
  // With weights that sum to 1, a constant speed passes through unchanged apart from rounding.
  for (double& x : w) x /= total;
  std::vector<double> e;
  e.reserve(m + 2 * E);
  // Mirrors the start through its first value: with v[0] = 3 and v[1] = 5 the value placed just
  // before v[0] is 1. The curve thus runs on with its slope instead of bending at the edge.
  for (std::size_t i = E; i >= 1; --i) e.push_back(2 * v[0] - v[i]);
  e.insert(e.end(), v.begin(), v.end());
  for (std::size_t i = 2; i <= E + 1; ++i) e.push_back(2 * v[m - 1] - v[m - i]);
  auto filter = [&](const std::vector<double>& in) {
    std::vector<double> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      double acc = 0;
      // Before the start of the input its first value is repeated, so the output does not climb
      // from zero.
      for (std::size_t j = 0; j < 50; ++j) acc += w[j] * (i >= j ? in[i - j] : in[0]);
      out[i] = acc;
    }
    return out;
  };
  std::vector<double> f = filter(e);
  // A forward pass delays the curve by about half the window. Filtering the reversed output delays
  // it equally the other way, so peaks return to their places once the order is restored.
  std::reverse(f.begin(), f.end());
  std::vector<double> h = filter(f);
  std::reverse(h.begin(), h.end());
  return std::vector<double>(h.begin() + static_cast<std::ptrdiff_t>(E),
                             h.begin() + static_cast<std::ptrdiff_t>(E + m));
}

}  // namespace

// Built on the first call and shared afterwards. The 200 names follow the order in which the add_
// functions append values, so a feature added, removed or moved there needs the same change here.
const std::vector<std::string>& bdalab_columns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c;
    auto stats = [&](const std::string& prefix) {
      for (const auto& s : stat_names) c.push_back(prefix + "_" + s);
    };
    for (const char* f : {"velocity", "acceleration", "jerk"})
      for (const char* axis : {"xy", "x", "y"})
        for (const char* kind : kinds) stats(std::string(f) + "_" + axis + "_" + kind);
    for (const char* f : {"velocity", "acceleration", "jerk"})
      for (const char* kind : kinds) c.push_back(std::string(f) + "_xy_" + kind + "_nfinite");
    stats("pressure_on_surface");
    for (const char* kind : kinds) c.push_back(std::string("stroke_count_") + kind);
    for (const char* f : {"stroke_length", "stroke_height", "stroke_width", "stroke_duration"})
      for (const char* kind : kinds) stats(std::string(f) + "_" + kind);
    stats("ratio_of_stroke_durations");
    for (const char* f : {"writing_length", "writing_height", "writing_width", "writing_duration"})
      for (const char* kind : kinds) c.push_back(std::string(f) + "_" + kind);
    c.push_back("writing_duration_overall");
    c.push_back("ratio_of_writing_durations");
    c.push_back("number_of_interruptions");
    c.push_back("number_of_interruptions_relative");
    for (const char* kind : kinds) c.push_back(std::string("writing_tempo_") + kind);
    c.push_back("writing_stops_count");
    stats("writing_stops");
    c.push_back("number_of_changes_in_velocity_profile");
    c.push_back("niv_strokes_skipped");
    c.push_back("relative_number_of_changes_in_velocity_profile");
    return c;
  }();
  return columns;
}

namespace {

// One trial's span from its first to its last sample on the surface, cut
// into strokes at every pen change (the last sample belongs to none), the
// strokes by kind (0: on the surface, 1: in the air), and the features so
// far, in the columns' order.
struct Features {
  Sample s;
  std::vector<Stroke> strokes;
  // These point into strokes, which must be complete before they are taken and must not grow or be
  // copied away afterwards.
  std::vector<const Stroke*> by_kind[2];
  // Filled by add_pressure() and read by add_writing(). Unlike the strokes, these positions
  // include the trial's last sample.
  std::vector<std::size_t> data[2];  // D1 and D0: sample positions
  std::vector<double> out;

  void append(const std::vector<double>& values) { out.insert(out.end(), values.begin(), values.end()); }
  // The test is for strokes of the kind, not for values: strokes too short for a derivative still
  // reach statistics() with an empty array.
  void stats_or_nan(int kind, const std::vector<double>& a) {
    append(by_kind[kind].empty() ? std::vector<double>(stat_names.size(), nan) : statistics(a));
  }
};

// Velocity, acceleration and jerk, per axis and kind.
void add_derivatives(Features& f) {
  std::vector<double> arrays[3][3][2];  // [feature][axis][kind]
  for (int axis = 0; axis < 3; ++axis)
    for (int kind = 0; kind < 2; ++kind)
      for (const Stroke* k : f.by_kind[kind])
        derivatives(f.s, *k, axis, arrays[0][axis][kind], arrays[1][axis][kind], arrays[2][axis][kind]);
  for (int g = 0; g < 3; ++g)
    for (int axis = 0; axis < 3; ++axis)
      for (int kind = 0; kind < 2; ++kind) f.stats_or_nan(kind, arrays[g][axis][kind]);
  for (int g = 0; g < 3; ++g)
    for (int kind = 0; kind < 2; ++kind)
      f.out.push_back(f.by_kind[kind].empty() ? nan : finite_count(arrays[g][0][kind]));
}

// Pressure of every on-surface sample, the last one included; the stroke counts.
void add_pressure(Features& f) {
  const std::size_t N = f.s.size();
  std::vector<double> d1_pressure;
  for (std::size_t i = 0; i < N; ++i) {
    f.data[f.s.pen[i] == 1 ? 0 : 1].push_back(i);
    if (f.s.pen[i] == 1) d1_pressure.push_back(f.s.p[i]);
  }
  f.append(statistics(d1_pressure));
  // A kind without strokes is reported as 0 here, not as nan.
  for (int kind = 0; kind < 2; ++kind) f.out.push_back(static_cast<double>(f.by_kind[kind].size()));
}

// Per-stroke length, height, width and duration; returns the durations by kind.
std::array<std::vector<double>, 2> add_stroke_features(Features& f) {
  // The first index is length, height, width, duration, in the order of the columns.
  std::vector<double> per_stroke[4][2];
  for (int kind = 0; kind < 2; ++kind)
    for (const Stroke* k : f.by_kind[kind]) {
      double length = 0;
      for (std::size_t p = k->begin; p + 1 < k->end; ++p) {
        const double dx = f.s.x[p + 1] - f.s.x[p], dy = f.s.y[p + 1] - f.s.y[p];
        length += std::sqrt(dx * dx + dy * dy);
      }
      const auto [ylo, yhi] = std::minmax_element(f.s.y.begin() + static_cast<std::ptrdiff_t>(k->begin),
                                                  f.s.y.begin() + static_cast<std::ptrdiff_t>(k->end));
      const auto [xlo, xhi] = std::minmax_element(f.s.x.begin() + static_cast<std::ptrdiff_t>(k->begin),
                                                  f.s.x.begin() + static_cast<std::ptrdiff_t>(k->end));
      per_stroke[0][kind].push_back(length);
      per_stroke[1][kind].push_back(*yhi - *ylo);
      per_stroke[2][kind].push_back(*xhi - *xlo);
      per_stroke[3][kind].push_back(stroke_duration(f.s, *k));
    }
  for (int g = 0; g < 4; ++g)
    for (int kind = 0; kind < 2; ++kind) f.stats_or_nan(kind, per_stroke[g][kind]);
  // The i-th stroke on the surface is paired with the i-th in the air. As the span starts on the
  // surface, that is the movement right after it, and a last stroke without a successor gets no
  // ratio.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(f.by_kind[0].size(), f.by_kind[1].size()); ++i)
    ratios.push_back(per_stroke[3][0][i] / (per_stroke[3][1][i] + eps));
  f.append(f.by_kind[0].empty() || f.by_kind[1].empty() ? std::vector<double>(stat_names.size(), nan)
                                                        : statistics(ratios));
  return {per_stroke[3][0], per_stroke[3][1]};
}

// Writing length, height, width over D1 and D0 joined, durations, interruptions and tempo.
void add_writing(Features& f, const std::array<std::vector<double>, 2>& durations) {
  const std::size_t N = f.s.size();
  double writing_duration[2];
  for (int kind = 0; kind < 2; ++kind) {
    double length = 0;
    // Joins consecutive positions of a kind even when they lie in different strokes. With surface
    // samples 0, 1 and 5, the straight line from 1 to 5 is added to the length too.
    for (std::size_t i = 1; i < f.data[kind].size(); ++i) {
      const std::size_t p = f.data[kind][i - 1], q = f.data[kind][i];
      const double dx = f.s.x[q] - f.s.x[p], dy = f.s.y[q] - f.s.y[p];
      length += std::sqrt(dx * dx + dy * dy);
    }
    f.out.push_back(length);
  }
  // y comes first because the height columns stand before the width columns.
  for (const auto* axis : {&f.s.y, &f.s.x})
    for (int kind = 0; kind < 2; ++kind) {
      if (f.data[kind].empty()) {
        f.out.push_back(nan);
        continue;
      }
      double lo = (*axis)[f.data[kind][0]], hi = lo;
      for (const std::size_t p : f.data[kind]) lo = std::min(lo, (*axis)[p]), hi = std::max(hi, (*axis)[p]);
      f.out.push_back(hi - lo);
    }
  for (int kind = 0; kind < 2; ++kind) {
    // For a kind without strokes the loop below adds nothing and the nan stays; otherwise the sum
    // starts from 0.
    writing_duration[kind] = f.by_kind[kind].empty() ? nan : 0.0;
    for (const double d : durations[kind]) writing_duration[kind] += d;
    f.out.push_back(writing_duration[kind]);
  }
  const double overall = f.s.t[N - 1] - f.s.t[0];
  f.out.push_back(overall);
  f.out.push_back(std::isnan(writing_duration[0]) || std::isnan(writing_duration[1])
                      ? nan
                      : writing_duration[0] / (writing_duration[1] + eps));
  double interruptions = 0;
  // Counts pen changes in both directions, so one lift and return makes two interruptions.
  for (std::size_t i = 0; i + 1 < N; ++i) interruptions += f.s.pen[i] != f.s.pen[i + 1];
  f.out.push_back(interruptions);
  f.out.push_back(interruptions / (overall + eps));
  for (int kind = 0; kind < 2; ++kind)
    f.out.push_back(
        f.by_kind[kind].empty() ? nan : static_cast<double>(f.by_kind[kind].size()) / (writing_duration[kind] + eps));
}

void add_stops(Features& f) {
  const auto stops = writing_stops(f.s, f.strokes);
  // A failed search gives nan for the count as well, whereas a trial that was searched and has no
  // stops reports 0.
  if (!stops) {
    f.out.push_back(nan);
    f.append(std::vector<double>(stat_names.size(), nan));
  } else {
    f.out.push_back(static_cast<double>(stops->size()));
    f.append(statistics(*stops));
  }
}

// NIV over on-surface strokes long enough for the smoothing.
void add_niv(Features& f, const BdalabOptions& options) {
  const std::size_t N = f.s.size();
  if (N <= 33 || options.sampling_rate <= 35) {
    f.out.insert(f.out.end(), {nan, nan, nan});
  } else {
    // When every stroke is too short the count stays 0, not nan, and the number skipped tells this
    // apart from a smooth movement.
    double niv = 0, skipped = 0;
    for (const Stroke* k : f.by_kind[0]) {
      const std::vector<double> v = xy_velocity(f.s, *k);
      if (v.size() <= 150) {
        ++skipped;
        continue;
      }
      const std::vector<double> u = smoothed(v);
      // Counts strict local peaks and valleys of the smoothed speed. Equal neighbours, as on a
      // plateau, do not count.
      for (std::size_t i = 1; i + 1 < u.size(); ++i)
        niv += (u[i] > u[i - 1] && u[i] > u[i + 1]) || (u[i] < u[i - 1] && u[i] < u[i + 1]);
    }
    f.out.push_back(niv);
    f.out.push_back(skipped);
    f.out.push_back(niv / (f.s.t[N - 1] - f.s.t[0]));
  }
}

}  // namespace

std::vector<double> bdalab_features(const std::vector<trajectory::TrajectoryPoint>& rows,
                                    const BdalabOptions& options) {
  auto refuse = [] { return std::vector<double>(bdalab_columns().size(), nan); };
  // The library's validation: any negative value, or no sample on the surface.
  bool any_on = false;
  for (const auto& r : rows) {
    // Checked on all rows before trimming, so a negative value in the lead-in or tail that would
    // be cut off also voids the trial.
    if (r.x < 0 || r.y < 0 || r.t < 0 || r.z < 0) return refuse();
    any_on = any_on || r.z > options.pressure_threshold;
  }
  if (rows.empty() || !any_on) return refuse();
  // The two searches have no bounds test; they end because any_on has established that a sample
  // above the threshold exists.
  std::size_t first = 0, last = rows.size() - 1;
  while (!(rows[first].z > options.pressure_threshold)) ++first;
  while (!(rows[last].z > options.pressure_threshold)) --last;
  Features f;
  f.out.reserve(bdalab_columns().size());
  Sample& s = f.s;
  for (std::size_t i = first; i <= last; ++i) {
    s.x.push_back(rows[i].x);
    s.y.push_back(rows[i].y);
    s.t.push_back(rows[i].t);
    s.p.push_back(rows[i].z);
    s.pen.push_back(rows[i].z > options.pressure_threshold ? 1 : 0);
  }
  const std::size_t N = s.size();
  // For pen states 1 1 1 0 0 1 1 the cuts are 0, 3, 5, 6, giving strokes [0, 3), [3, 5) and [5,
  // 6). If only the last sample is back on the surface, its cut appears twice and the empty stroke
  // is left out.
  std::vector<std::size_t> cuts = {0};
  for (std::size_t i = 1; i < N; ++i)
    if (s.pen[i] != s.pen[i - 1]) cuts.push_back(i);
  cuts.push_back(N - 1);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
    if (cuts[k + 1] > cuts[k]) f.strokes.push_back({cuts[k], cuts[k + 1], s.pen[cuts[k]] == 1});
  // Done in a loop of its own, since adding to strokes could move its elements and leave earlier
  // pointers dangling.
  for (const auto& k : f.strokes) f.by_kind[k.on ? 0 : 1].push_back(&k);
  add_derivatives(f);
  add_pressure(f);
  const auto durations = add_stroke_features(f);
  add_writing(f, durations);
  add_stops(f);
  add_niv(f, options);
  // The move is spelled out because out is a member of a local object, which a plain return would
  // copy.
  return std::move(f.out);
}

}  // namespace glyphora::kinematics
