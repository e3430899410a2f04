#include "analysis/quality.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <array>
#include <deque>
#include <future>
#include <map>
#include <optional>

#include "common/numformat.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"

namespace glyphora::analysis {

namespace {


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

namespace {
// The gap threshold is never below this.
constexpr double min_gap_seconds = 0.02;
}  // namespace

double gap_threshold(std::optional<double> median) { return std::max(min_gap_seconds, 4.0 * median.value_or(0)); }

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
  QualityCheck check(options);
  for (const long long id : session.empty_trial_ids) check.add_empty(id);
  for (const auto& t : session.trials()) check.add(t->trial_id, t->samples);
  return check.finish();
}

SessionQuality check_quality(const std::vector<RecordedTrial>& trials, const std::vector<long long>& empty_trial_ids,
                             const QualityOptions& options) {
  QualityCheck check(options);
  for (const long long id : empty_trial_ids) check.add_empty(id);
  for (const auto& t : trials) check.add(t.trial_id, t.samples);
  return check.finish();
}

namespace {

using AddFinding = std::function<void(std::optional<std::size_t> sample, const char* kind, const std::string& text)>;

// The median of values, selected rather than sorted (they are reordered).
std::optional<double> median_in(std::vector<double>& v) {
  if (v.empty()) return std::nullopt;
  const std::size_t m = v.size(), i = (m - 1) / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  const double lo = v[i];
  const double hi = i + 1 < m ? *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end()) : lo;
  return stats::quantile_at(m, 0.5, [&](std::size_t k) { return k == i ? lo : hi; });
}

// Positive intervals of one length in whole microseconds: how many, and the
// sum of their exact lengths.
struct IntervalBin {
  std::uint64_t n = 0;
  double seconds = 0;
};

// The value of rank i (0-based) among the binned intervals, in seconds.
double interval_at_rank(const std::map<std::int64_t, IntervalBin>& bins, std::uint64_t i) {
  std::uint64_t seen = 0;
  for (const auto& [us, bin] : bins) {
    seen += bin.n;
    if (i < seen) return static_cast<double>(us) / 1e6;
  }
  return static_cast<double>(bins.rbegin()->first) / 1e6;
}

// One trial's findings, with the places that become findings only by what
// the whole session shows: an interval on paper that may pass the gap
// threshold, and runs at the trial's highest pressure, which are findings
// when that is the session's.
struct TrialFindings {
  std::vector<QualityFinding> found;
  std::vector<std::pair<std::size_t, double>> gaps;  // index in `found`, the interval
  std::vector<std::size_t> runs;                     // index in `found`
};

// Findings sample by sample: repeated samples and times, times going
// backward, gaps on paper, runs at the highest pressure.
void sample_findings(long long id, std::span<const trajectory::TrajectoryPoint> pts, const QualityOptions& options,
                     double max_pressure, TrialFindings& f, const AddFinding& add) {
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
      else if (dt > options.gap_seconds.value_or(min_gap_seconds) && a.z > 0 && b.z > 0) {
        // Worded when the session's threshold is known.
        f.gaps.emplace_back(f.found.size(), dt);
        add(sample, "gap", "");
      }
    }
    // A run at the trial's highest pressure: a finding if it is the session's.
    run = max_pressure > 0 && pts[i].z == max_pressure ? run + 1 : 0;
    if (run == options.saturated_run) {
      f.runs.push_back(f.found.size());
      add(sample + 1 - run, "pressure at maximum",
          format("{}: {} samples in a row at the session's highest pressure, {}: the pressure may be saturated",
                 where(id, sample + 1 - run), run, numformat::repr(max_pressure)));
    }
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
  // Kept from trial to trial: a session's trials cost no allocation each.
  thread_local std::vector<double> own, times, spans;
  own.clear();  // every interval but a sample repeated whole (a lift written twice)
  times.clear();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i > 0 && pts[i] == pts[i - 1]) continue;
    if (!times.empty()) own.push_back(pts[i].t - times.back());
    times.push_back(pts[i].t);
  }
  if (own.size() >= 40) {
    const std::size_t k = std::min<std::size_t>(32, own.size() / 2);
    spans.clear();
    for (std::size_t i = 0; i + k < times.size(); ++i) spans.push_back(times[i + k] - times[i]);
    const double typical = *median_in(spans) / static_cast<double>(k), far_below = typical / 4;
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

// What one trial adds to the check, found on its own (on any thread).
struct QualityCheck::Part {
  long long id = 0;
  bool recorded_empty = false;  // recorded without a sample
  TrialSampling sampling;
  TrialFindings found;
  double highest = 0;  // the trial's highest pressure
  std::vector<std::pair<std::int64_t, IntervalBin>> bins;  // positive intervals by whole microseconds, ascending
  double seconds = 0;  // of the positive intervals, in the order recorded
  std::uint64_t n_intervals = 0;
  std::array<std::uint64_t, 51> histogram{};
};

struct QualityCheck::State {
  QualityOptions options;
  SessionQuality q;
  // Positive intervals by their length in whole microseconds (times written
  // with three decimals are whole milliseconds, and 0.015 - 0.008 in binary
  // is 0.00699999..., which a division would put in the 6 ms bin).
  std::map<std::int64_t, IntervalBin> intervals;  // those not in `short_intervals`, and after finish() all
  // Intervals under this many microseconds are counted in a flat table:
  // a lookup a sample, not a search.
  static constexpr std::int64_t flat_us = 1 << 17;
  std::vector<IntervalBin> short_intervals = std::vector<IntervalBin>(flat_us);
  double total_seconds = 0;  // of the positive intervals, in the order recorded
  std::uint64_t n_intervals = 0;
  double max_pressure = 0;
  std::vector<double> durations;
  // Only trials with something to report, in trial order.
  std::map<long long, TrialFindings> by_trial;
  // Trials holding runs at what was the session's highest pressure.
  std::vector<long long> with_runs;
  // Trials checked ahead on the pool, merged in order.
  std::optional<tasks::Pool> pool;
  std::optional<tasks::Grouped<Part>> grouped;  // four trials to a worker's turn
  std::deque<std::future<Part>> pending;

  // Runs at a trial's highest pressure matter only while it is the session's.
  void highest_pressure(long long id, double trial_max, TrialFindings& f) {
    auto drop_runs = [](TrialFindings& t) {
      for (auto it = t.runs.rbegin(); it != t.runs.rend(); ++it) {
        t.found.erase(t.found.begin() + static_cast<std::ptrdiff_t>(*it));
        for (auto& [at, dt] : t.gaps)
          if (at > *it) --at;
      }
      t.runs.clear();
    };
    if (trial_max < max_pressure) {
      drop_runs(f);
      return;
    }
    if (trial_max > max_pressure) {
      for (const long long other : with_runs)
        if (const auto it = by_trial.find(other); it != by_trial.end() && other != id) drop_runs(it->second);
      with_runs.clear();
      max_pressure = trial_max;
    }
    if (!f.runs.empty()) with_runs.push_back(id);
  }
};

QualityCheck::QualityCheck(QualityOptions options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->q.histogram.counts.assign(51, 0);  // 1 ms bins up to 50 ms, longer ones in the last
}

QualityCheck::~QualityCheck() = default;

QualityCheck::Part QualityCheck::examine(long long id, std::span<const trajectory::TrajectoryPoint> pts,
                                         const QualityOptions& options) {
  Part part;
  part.id = id;
  // Intervals by whole microseconds in a table kept by the thread (up to
  // 16 ms, 256 KB a thread), the places used noted and cleared after;
  // longer ones in a map.
  constexpr std::int64_t flat_us = 1 << 14;
  thread_local std::vector<IntervalBin> flat(flat_us);
  thread_local std::vector<std::int64_t> used;
  std::map<std::int64_t, IntervalBin> longer;
  used.clear();
  std::int64_t us_before = pts.empty() ? 0 : std::llround(pts[0].t * 1e6);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double dt = pts[i].t - pts[i - 1].t;
    const std::int64_t us_now = std::llround(pts[i].t * 1e6);
    const std::int64_t us = us_now - us_before;
    us_before = us_now;
    if (!(dt > 0)) continue;
    IntervalBin* bin;
    if (us >= 0 && us < flat_us) {
      bin = &flat[static_cast<std::size_t>(us)];
      if (bin->n == 0) used.push_back(us);
    } else {
      bin = &longer[us];
    }
    ++bin->n;
    bin->seconds += dt;
    part.seconds += dt;
    ++part.n_intervals;
    ++part.histogram[static_cast<std::size_t>(std::clamp<std::int64_t>(us / 1000, 0, 50))];
  }
  std::sort(used.begin(), used.end());
  for (const std::int64_t us : used) {
    part.bins.emplace_back(us, flat[static_cast<std::size_t>(us)]);
    flat[static_cast<std::size_t>(us)] = {};
  }
  for (const auto& kv : longer) part.bins.push_back(kv);  // all above the table's

  TrialSampling& s = part.sampling;
  s.trial_id = id;
  s.samples = pts.size();
  if (!pts.empty()) s.duration = pts.back().t - pts.front().t;
  {
    thread_local std::vector<double> own;
    own.clear();
    for (std::size_t i = 1; i < pts.size(); ++i)
      if (const double dt = pts[i].t - pts[i - 1].t; dt > 0) own.push_back(dt);
    s.median_interval = median_in(own);
  }
  TrialFindings& f = part.found;
  const AddFinding add = [&](std::optional<std::size_t> sample, const char* kind, const std::string& text) {
    f.found.push_back({id, sample, kind, text});
  };
  if (pts.empty()) {  // a coded trial whose every sample was deleted
    add(std::nullopt, "no samples", format("trial {}: no sample was recorded", id));
    return part;
  }
  if (pts.front().z > 0)
    add(1, "first sample on paper",
        format("{}: the first sample is on paper (pressure {}): the recording may have started late", where(id, 1),
               numformat::repr(pts.front().z)));
  if (std::none_of(pts.begin(), pts.end(), [](const auto& p) { return p.z > 0; }))
    add(std::nullopt, "no ink", format("trial {}: no sample is on paper (pressure above 0)", id));
  for (const auto& p : pts) part.highest = std::max(part.highest, p.z);
  sample_findings(id, pts, options, part.highest, f, add);
  bunched_times_finding(pts, id, add);
  return part;
}

void QualityCheck::merge(Part&& part) {
  State& st = *state_;
  const long long id = part.id;
  if (part.recorded_empty) {
    st.by_trial[id].found.push_back({id, std::nullopt, "no samples", format("trial {}: no sample was recorded", id)});
    return;
  }
  for (const auto& [us, bin] : part.bins) {
    IntervalBin& to = us >= 0 && us < State::flat_us ? st.short_intervals[static_cast<std::size_t>(us)] : st.intervals[us];
    to.n += bin.n;
    to.seconds += bin.seconds;
  }
  st.total_seconds += part.seconds;
  st.n_intervals += part.n_intervals;
  for (std::size_t b = 0; b < part.histogram.size(); ++b) st.q.histogram.counts[b] += part.histogram[b];
  st.durations.push_back(part.sampling.duration);
  st.q.trials.push_back(part.sampling);

  // After what the trial's number already had (a trial recorded without a sample, or twice).
  TrialFindings f;
  if (const auto it = st.by_trial.find(id); it != st.by_trial.end()) f = std::move(it->second);
  const std::size_t before = f.found.size();
  for (auto& x : part.found.found) f.found.push_back(std::move(x));
  for (const auto& [at, dt] : part.found.gaps) f.gaps.emplace_back(at + before, dt);
  for (const std::size_t at : part.found.runs) f.runs.push_back(at + before);
  if (part.sampling.samples > 0) st.highest_pressure(id, part.highest, f);
  if (!f.found.empty()) st.by_trial[id] = std::move(f);
}

void QualityCheck::drain() {
  State& st = *state_;
  if (st.grouped) st.grouped->send();
  for (; !st.pending.empty(); st.pending.pop_front()) merge(st.pending.front().get());
}

void QualityCheck::add_empty(long long id) {
  Part part;
  part.id = id;
  part.recorded_empty = true;
  State& st = *state_;
  if (st.pending.empty()) return merge(std::move(part));
  std::promise<Part> ready;
  ready.set_value(std::move(part));
  st.pending.push_back(ready.get_future());
}

void QualityCheck::add(long long id, std::span<const trajectory::TrajectoryPoint> pts) {
  drain();
  merge(examine(id, pts, state_->options));
}

void QualityCheck::add(long long id, std::shared_ptr<const void> keep, std::span<const trajectory::TrajectoryPoint> pts) {
  State& st = *state_;
  if (!st.pool) {
    st.pool.emplace();
    st.grouped.emplace(*st.pool, 4);
  }
  st.pending.push_back(
      st.grouped->add([keep = std::move(keep), id, pts, options = st.options] { return examine(id, pts, options); }));
  const std::size_t ahead = 4 * std::max<std::size_t>(1, st.pool->workers());
  while (st.pending.size() > ahead) {
    merge(st.pending.front().get());
    st.pending.pop_front();
  }
}

SessionQuality QualityCheck::finish() {
  drain();
  State& st = *state_;
  SessionQuality& q = st.q;
  for (std::size_t us = 0; us < st.short_intervals.size(); ++us)
    if (st.short_intervals[us].n) st.intervals[static_cast<std::int64_t>(us)] = st.short_intervals[us];
  st.short_intervals = {};
  if (st.n_intervals > 0) {
    const auto at = [&](std::size_t i) { return interval_at_rank(st.intervals, i); };
    q.median_interval = stats::quantile_at(st.n_intervals, 0.5, at);
    q.p5_interval = stats::quantile_at(st.n_intervals, 0.05, at);
    q.p95_interval = stats::quantile_at(st.n_intervals, 0.95, at);
    q.samples_per_second = 1.0 / *q.median_interval;
    q.mean_interval = st.total_seconds / static_cast<double>(st.n_intervals);
    q.mean_samples_per_second = 1.0 / *q.mean_interval;
  }
  q.gap_seconds = st.options.gap_seconds ? *st.options.gap_seconds : gap_threshold(q.median_interval);
  {
    // The positive intervals up to the gap (any shorter than a microsecond count too).
    double total = 0;
    std::uint64_t n = 0;
    for (const auto& [us, bin] : st.intervals) {
      if (bin.seconds / static_cast<double>(bin.n) > q.gap_seconds) break;
      total += bin.seconds;
      n += bin.n;
    }
    if (n > 0 && total > 0) q.rate_hz = static_cast<double>(n) / total;
  }
  const auto median_duration = median_in(st.durations);
  if (median_duration && *median_duration > 0)
    for (const TrialSampling& s : q.trials) {
      if (s.samples < 2) continue;
      const double d = s.duration;
      if (d > *median_duration * st.options.duration_factor || d < *median_duration / st.options.duration_factor)
        st.by_trial[s.trial_id].found.push_back(
            {s.trial_id, std::nullopt, d > *median_duration ? "long trial" : "short trial",
             format("trial {}: it lasts {} s, against a median of {} s in the session", s.trial_id,
                    numformat::fixed(d, 3), numformat::fixed(*median_duration, 3))});
    }
  for (auto& [id, f] : st.by_trial) {
    // Gaps are worded now the threshold is known; those within it go.
    std::vector<bool> drop(f.found.size());
    for (const auto& [at, dt] : f.gaps) {
      if (dt > q.gap_seconds)
        f.found[at].message =
            format("{}: a gap of {} on paper before it (the session's gap threshold is {})",
                   where(id, *f.found[at].sample), ms(dt), ms(q.gap_seconds));
      else
        drop[at] = true;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < f.found.size(); ++i) {
      if (drop[i]) continue;
      if (k != i) f.found[k] = std::move(f.found[i]);
      ++k;
    }
    f.found.resize(k);
    std::stable_sort(f.found.begin(), f.found.end(), [](const QualityFinding& a, const QualityFinding& b) {
      return a.sample.value_or(0) < b.sample.value_or(0);
    });
    q.findings.insert(q.findings.end(), std::make_move_iterator(f.found.begin()),
                      std::make_move_iterator(f.found.end()));
  }
  return std::move(q);
}

}  // namespace glyphora::analysis
