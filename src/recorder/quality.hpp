#pragma once
// Checks of a raw session's recording: the sampling it shows, and findings
// (gaps, repeated or backward times, repeated samples, saturated pressure,
// trials without ink or of unusual length, a first sample on paper), each
// naming the trial, the sample and the value.

#include <optional>
#include <string>
#include <vector>

#include "recorder/results.hpp"

namespace glyphora::recorder {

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
};

struct QualityFinding {
  long long trial_id = 0;
  std::optional<std::size_t> sample;  // 1-based; the trajectory file's line is sample + 1
  std::string kind;                   // a short name: "gap", "backward time", ...
  std::string message;                // the whole sentence, naming trial, sample and value
};

struct IntervalHistogram {
  double bin_seconds = 0.001;
  std::vector<std::size_t> counts;  // counts[i]: intervals in [i, i + 1) bins; the last bin holds all longer ones
};

struct TrialSampling {
  long long trial_id = 0;
  std::size_t samples = 0;
  double duration = 0;                    // seconds from the first to the last sample
  std::optional<double> median_interval;  // seconds, over intervals above 0
};

struct SessionQuality {
  std::vector<TrialSampling> trials;
  std::optional<double> median_interval, p5_interval, p95_interval;  // seconds, over the session
  std::optional<double> samples_per_second;                           // 1 / median interval
  IntervalHistogram histogram;
  double gap_seconds = 0;  // the threshold used
  std::vector<QualityFinding> findings;  // in trial order, then sample order
};

SessionQuality check_quality(const RawDataset& session, const QualityOptions& options = {});

}  // namespace glyphora::recorder
