#pragma once
// Checks of a raw session's recording: the sampling it shows, and findings
// (gaps, repeated or backward times, repeated samples, saturated pressure,
// trials without ink or of unusual length, a first sample on paper), each
// naming the trial, the sample and the value.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rawsession/reader.hpp"

namespace glyphora::analysis {

struct QualityOptions {
  // An interval between two samples on paper longer than this is a gap; by
  // default four times the session's median interval, and at least 20 ms.
  std::optional<double> gap_seconds;
  // A trial longer than this many times the session's median duration, or
  // shorter than the median divided by it, is reported.
  double duration_factor = 3.0;
  // This many samples in a row at the session's highest pressure are
  // reported as pressure stuck at its maximum.
  std::size_t saturated_run = 10;
  // Repeated samples (the same position, pressure and time as the one
  // before) are one finding per run: always on paper, and in the air only
  // for a run of at least this many (shorter ones are the tablet hovering).
  std::size_t repeated_run_in_air = 10;
};

struct QualityFinding {
  long long trial_id = 0;
  std::optional<std::size_t> sample;  // 1-based; the trajectory file's line is sample + 1
  std::string kind;                   // a short name: "gap", "backward time", ...
  std::string message;                // the whole sentence, naming trial, sample and value
};

struct IntervalHistogram {
  double bin_seconds = 0.001;
  // counts[i]: intervals of i to i + 1 ms, exactly (taken in whole
  // microseconds); the last bin holds all longer ones.
  std::vector<std::size_t> counts;
};

struct TrialSampling {
  long long trial_id = 0;
  std::size_t samples = 0;
  double duration = 0;                    // seconds from the first to the last sample
  std::optional<double> median_interval;  // seconds, over intervals above 0
};

struct SessionQuality {
  std::vector<TrialSampling> trials;
  // The sampling rate the recording shows: 1 / the mean interval between
  // consecutive samples with the gaps (intervals above the gap threshold)
  // and repeated times left out, so that a 133 Hz tablet stamping whole
  // milliseconds reads 133, not the 125 or 143 of its median interval.
  std::optional<double> rate_hz;
  std::optional<double> median_interval, p5_interval, p95_interval;  // seconds, over the session
  std::optional<double> samples_per_second;                           // 1 / median interval
  std::optional<double> mean_interval, mean_samples_per_second;        // over the same intervals
  IntervalHistogram histogram;
  double gap_seconds = 0;  // the threshold used
  std::vector<QualityFinding> findings;  // in trial order, then sample order
};

// One trial's recording: its samples in time order (a view).
struct RecordedTrial {
  long long trial_id = 0;
  std::span<const trajectory::TrajectoryPoint> samples;
};

// Intervals in whole microseconds and how many there are of each.
using IntervalCounts = std::map<std::int64_t, std::uint64_t>;
// The median interval of the counts, in seconds.
std::optional<double> median_interval(const IntervalCounts& counts);
// The gap threshold of a recording: four times its median interval, and at
// least 20 ms.
double gap_threshold(std::optional<double> median_interval);
// 1 / the mean of the intervals above 0 and at most `gap_seconds` (the
// recording's own threshold when not given); absent without such intervals.
std::optional<double> gap_free_rate_hz(const IntervalCounts& counts, std::optional<double> gap_seconds = std::nullopt);

// The check over a session given one trial at a time, so that a session
// larger than memory is checked holding one trial: what depends on the whole
// session (the gap threshold, the highest pressure, the median duration) is
// settled at the end, and each trial keeps only its findings and the few
// places that may become one. The interval quantiles are those of the
// intervals taken in whole microseconds.
class QualityCheck {
 public:
  explicit QualityCheck(QualityOptions options = {});
  ~QualityCheck();
  QualityCheck(const QualityCheck&) = delete;
  QualityCheck& operator=(const QualityCheck&) = delete;

  // A trial's samples in time order (none: a trial whose every sample was deleted).
  void add(long long trial_id, std::span<const trajectory::TrajectoryPoint> samples);
  // The same checked on worker threads a few trials ahead of the caller, in
  // the same order: `keep` holds the samples until their trial is done.
  void add(long long trial_id, std::shared_ptr<const void> keep, std::span<const trajectory::TrajectoryPoint> samples);
  // A trial recorded without samples.
  void add_empty(long long trial_id);
  SessionQuality finish();

 private:
  struct State;
  struct Part;
  static Part examine(long long trial_id, std::span<const trajectory::TrajectoryPoint> samples,
                      const QualityOptions& options);
  void merge(Part&& part);
  void drain();
  std::unique_ptr<State> state_;
};

// The trials recorded with samples, and the numbers of those recorded
// without any.
SessionQuality check_quality(const std::vector<RecordedTrial>& trials, const std::vector<long long>& empty_trial_ids,
                             const QualityOptions& options = {});
// A raw session as read.
SessionQuality check_quality(const rawsession::RawDataset& session, const QualityOptions& options = {});

}  // namespace glyphora::analysis
