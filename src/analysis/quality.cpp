#include "analysis/quality.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"

namespace glyphora::analysis {

namespace {

using stats::quantile;

std::optional<double> median_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  return quantile(values, 0.5);
}

std::string ms(double seconds) { return numformat::fixed(seconds * 1000.0, 1) + " ms"; }

std::string where(long long trial, std::size_t sample) {
  return format("trial {}, sample {} (line {})", trial, sample, sample + 1);
}

}  // namespace

std::optional<double> median_interval(const IntervalCounts& counts) {
  std::uint64_t n = 0;
  for (const auto& [us, k] : counts) n += k;
  if (n == 0) return std::nullopt;
  // The middle interval (the mean of the two middle ones for an even count).
  const std::uint64_t lo = (n - 1) / 2, hi = n / 2;
  std::uint64_t seen = 0;
  std::optional<std::int64_t> a, b;
  for (const auto& [us, k] : counts) {
    if (!a && lo < seen + k) a = us;
    if (!b && hi < seen + k) {
      b = us;
      break;
    }
    seen += k;
  }
  return (static_cast<double>(*a) + static_cast<double>(*b)) / 2e6;
}

double gap_threshold(std::optional<double> median) { return std::max(0.02, 4.0 * median.value_or(0)); }

std::optional<double> gap_free_rate_hz(const IntervalCounts& counts, std::optional<double> gap_seconds) {
  const double gap = gap_seconds ? *gap_seconds : gap_threshold(median_interval(counts));
  double total_us = 0;
  std::uint64_t n = 0;
  for (const auto& [us, k] : counts) {
    if (us <= 0) continue;
    if (static_cast<double>(us) > gap * 1e6) break;
    total_us += static_cast<double>(us) * static_cast<double>(k);
    n += k;
  }
  if (n == 0 || total_us <= 0) return std::nullopt;
  return 1e6 * static_cast<double>(n) / total_us;
}

SessionQuality check_quality(const rawsession::RawDataset& session, const QualityOptions& options) {
  std::vector<RecordedTrial> trials;
  for (const auto& t : session.trials()) trials.push_back({t->trial_id, t->samples});
  return check_quality(trials, session.empty_trial_ids, options);
}

namespace {

using AddFinding = std::function<void(std::optional<std::size_t> sample, const char* kind, const std::string& text)>;

// The session's sampling: the intervals' quantiles and mean, the gap
// threshold, the rate without gaps and the histogram. Returns the session's
// highest pressure.
double session_sampling(const std::vector<RecordedTrial>& trials, const QualityOptions& options, SessionQuality& q) {
  std::vector<double> intervals;
  // Intervals in whole microseconds, for the histogram: times written with
  // three decimals are whole milliseconds, and 0.015 - 0.008 in binary is
  // 0.00699999..., which a division would put in the 6 ms bin.
  std::vector<long long> micros;
  double max_pressure = 0;
  for (const auto& t : trials) {
    for (std::size_t i = 1; i < t.samples.size(); ++i) {
      const double dt = t.samples[i].t - t.samples[i - 1].t;
      if (!(dt > 0)) continue;
      intervals.push_back(dt);
      micros.push_back(std::llround(t.samples[i].t * 1e6) - std::llround(t.samples[i - 1].t * 1e6));
    }
    for (const auto& p : t.samples) max_pressure = std::max(max_pressure, p.z);
  }
  // Selected, not sorted: a session's intervals are as many as its samples.
  if (!intervals.empty()) {
    const std::vector<double> at = stats::quantiles_of(intervals, {0.5, 0.05, 0.95});
    q.median_interval = at[0];
    q.p5_interval = at[1];
    q.p95_interval = at[2];
    q.samples_per_second = 1.0 / *q.median_interval;
    double total = 0;
    for (const double dt : intervals) total += dt;
    q.mean_interval = total / static_cast<double>(intervals.size());
    q.mean_samples_per_second = 1.0 / *q.mean_interval;
  }
  q.gap_seconds = options.gap_seconds ? *options.gap_seconds : gap_threshold(q.median_interval);
  {
    // From the intervals themselves (the positive ones up to the gap): any
    // shorter than a microsecond count too.
    double total = 0;
    std::size_t n = 0;
    for (const double dt : intervals) {
      if (dt > q.gap_seconds) continue;
      total += dt;
      ++n;
    }
    if (n > 0 && total > 0) q.rate_hz = static_cast<double>(n) / total;
  }
  // Intervals in 1 ms bins up to 50 ms, longer ones in the last bin.
  q.histogram.counts.assign(51, 0);
  for (const long long us : micros)
    ++q.histogram.counts[static_cast<std::size_t>(std::clamp<long long>(us / 1000, 0, 50))];

  return max_pressure;
}

// Each trial's own sampling; returns the median trial duration.
std::optional<double> trial_sampling(const std::vector<RecordedTrial>& trials, SessionQuality& q) {
  std::vector<double> durations;
  for (const auto& t : trials) {
    TrialSampling s;
    s.trial_id = t.trial_id;
    s.samples = t.samples.size();
    if (!t.samples.empty()) s.duration = t.samples.back().t - t.samples.front().t;
    std::vector<double> own;
    for (std::size_t i = 1; i < t.samples.size(); ++i) {
      const double dt = t.samples[i].t - t.samples[i - 1].t;
      if (dt > 0) own.push_back(dt);
    }
    s.median_interval = median_of(std::move(own));
    durations.push_back(s.duration);
    q.trials.push_back(s);
  }
  const auto median_duration = median_of(durations);

  return median_duration;
}

// Findings sample by sample: repeated samples and times, times going
// backward, gaps on paper, runs at the highest pressure.
void sample_findings(const RecordedTrial& t, const SessionQuality& q, const QualityOptions& options,
                     double max_pressure, const AddFinding& add) {
  const auto& pts = t.samples;
  const long long id = t.trial_id;
  std::size_t run = 0;
  // Repeated samples come in runs; one in the air is normal hovering, so
  // a run there is a finding only when it is long.
  std::size_t repeats = 0, repeat_first = 0;
  auto end_repeats = [&] {
    if (repeats == 0) return;
    const auto& p = pts[repeat_first - 1];
    if (p.z > 0 || repeats >= options.repeated_run_in_air) {
      const std::string values = format("({}, {}, {}, {})", numformat::repr(p.x), numformat::repr(p.y),
                                        numformat::repr(p.z), numformat::repr(p.t));
      add(repeat_first, "repeated sample",
          repeats == 1 ? format("{}: the same sample as the one before {}", where(id, repeat_first), values)
                       : format("{}: {} samples in a row the same as the one before {}", where(id, repeat_first),
                                repeats, values));
    }
    repeats = 0;
  };
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::size_t sample = i + 1;
    if (i > 0) {
      const auto& a = pts[i - 1];
      const auto& b = pts[i];
      const double dt = b.t - a.t;
      const bool repeated = a.x == b.x && a.y == b.y && a.z == b.z && a.t == b.t;
      if (repeated) {
        if (repeats++ == 0) repeat_first = sample;
      } else {
        end_repeats();
      }
      if (repeated)
        ;
      else if (dt == 0)
        add(sample, "repeated time",
            format("{}: the time {} s is the time of the sample before", where(id, sample), numformat::repr(b.t)));
      else if (dt < 0)
        add(sample, "backward time",
            format("{}: the time {} s is earlier than the sample before ({} s)", where(id, sample),
                   numformat::repr(b.t), numformat::repr(a.t)));
      else if (dt > q.gap_seconds && a.z > 0 && b.z > 0)
        add(sample, "gap",
            format("{}: a gap of {} on paper before it (the session's gap threshold is {})", where(id, sample), ms(dt),
                   ms(q.gap_seconds)));
    }
    // A run at the session's highest pressure.
    run = max_pressure > 0 && pts[i].z == max_pressure ? run + 1 : 0;
    if (run == options.saturated_run)
      add(sample + 1 - run, "pressure at maximum",
          format("{}: {} samples in a row at the session's highest pressure, {}: the pressure may be saturated",
                 where(id, sample + 1 - run), run, numformat::repr(max_pressure)));
  }
  end_repeats();
}

// Bunched times: many intervals far below the trial's typical one, as
// when samples are timed as they are read, a poll's worth at nearly one
// instant, and not as the tablet took them. The typical interval is the
// median time over 32 samples, divided by 32: neither bunches of up to
// a few dozen samples nor the odd long pause move it, and a tablet's
// own jitter (4 and 8 ms alternating) stays far above a quarter of it.
void bunched_times_finding(std::span<const trajectory::TrajectoryPoint> pts, long long id, const AddFinding& add) {
  std::vector<double> own;  // every interval but a sample repeated whole (a lift written twice)
  std::vector<double> times;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i > 0 && pts[i] == pts[i - 1]) continue;
    if (!times.empty()) own.push_back(pts[i].t - times.back());
    times.push_back(pts[i].t);
  }
  if (own.size() >= 40) {
    const std::size_t k = std::min<std::size_t>(32, own.size() / 2);
    std::vector<double> spans;
    for (std::size_t i = 0; i + k < times.size(); ++i) spans.push_back(times[i + k] - times[i]);
    std::sort(spans.begin(), spans.end());
    const double typical = quantile(spans, 0.5) / static_cast<double>(k), far_below = typical / 4;
    const auto bunched =
        static_cast<std::size_t>(std::count_if(own.begin(), own.end(), [&](double dt) { return dt < far_below; }));
    if (typical > 0 && bunched >= 10 && bunched * 10 >= own.size())
      add(std::nullopt, "bunched times",
          format("trial {}: {} of its {} intervals between samples are under {}, against a typical {}: the time "
                 "stamps are bunched (the samples were timed as they were read, not as the tablet took them)",
                 id, bunched, own.size(), ms(far_below), ms(typical)));
  }
}

}  // namespace

SessionQuality check_quality(const std::vector<RecordedTrial>& trials, const std::vector<long long>& empty_trial_ids,
                             const QualityOptions& options) {
  SessionQuality q;
  const double max_pressure = session_sampling(trials, options, q);
  const auto median_duration = trial_sampling(trials, q);

  // Findings of each trial, in trial order.
  std::map<long long, std::vector<QualityFinding>> by_trial;
  for (const long long id : empty_trial_ids)
    by_trial[id].push_back({id, std::nullopt, "no samples", format("trial {}: no sample was recorded", id)});
  for (const auto& t : trials) {
    auto& found = by_trial[t.trial_id];
    const auto& pts = t.samples;
    const long long id = t.trial_id;
    const AddFinding add = [&](std::optional<std::size_t> sample, const char* kind, const std::string& text) {
      found.push_back({id, sample, kind, text});
    };
    if (pts.empty()) {  // a coded trial whose every sample was deleted
      add(std::nullopt, "no samples", format("trial {}: no sample was recorded", id));
      continue;
    }
    if (pts.front().z > 0)
      add(1, "first sample on paper",
          format("{}: the first sample is on paper (pressure {}): the recording may have started late", where(id, 1),
                 numformat::repr(pts.front().z)));
    if (std::none_of(pts.begin(), pts.end(), [](const auto& p) { return p.z > 0; }))
      add(std::nullopt, "no ink", format("trial {}: no sample is on paper (pressure above 0)", id));
    sample_findings(t, q, options, max_pressure, add);
    bunched_times_finding(pts, id, add);
    if (median_duration && *median_duration > 0 && pts.size() > 1) {
      const double d = pts.back().t - pts.front().t;
      if (d > *median_duration * options.duration_factor || d < *median_duration / options.duration_factor)
        add(std::nullopt, d > *median_duration ? "long trial" : "short trial",
            format("trial {}: it lasts {} s, against a median of {} s in the session", id, numformat::fixed(d, 3),
                   numformat::fixed(*median_duration, 3)));
    }
  }
  for (auto& [id, list] : by_trial) {
    std::stable_sort(list.begin(), list.end(), [](const QualityFinding& a, const QualityFinding& b) {
      return a.sample.value_or(0) < b.sample.value_or(0);
    });
    q.findings.insert(q.findings.end(), list.begin(), list.end());
  }
  return q;
}

}  // namespace glyphora::analysis
