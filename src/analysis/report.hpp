#pragma once
// What the session report shows of one folder, computed below any page:
// the summary, the findings of the data-quality checks, the distributions of
// the character measures and one row per (sub-)trial. The report's HTML is a
// view of this model.

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "analysis/quality.hpp"
#include "codedsession/coded_trial.hpp"
#include "rawsession/description.hpp"

namespace glyphora::analysis {

// A measure over the session's characters (or pauses): the finite values'
// count, median and 30 bins between the 1st and the 99th percentile.
struct Distribution {
  std::string title;
  std::string unit;
  std::size_t n = 0;
  double median = 0, lo = 0, hi = 0;
  std::vector<std::size_t> counts;  // empty for no values
};

struct ReportTrial {
  const codedsession::CodedTrial* trial = nullptr;
  std::size_t characters = 0, strokes = 0, samples = 0, findings = 0;
  // NaN where the trial has no samples or no such time.
  double duration, speed_mean, pause_total;
};

struct SessionReport {
  bool coded = false;
  std::string participant;          // empty where no description names one
  std::optional<double> per_mm;     // tablet units per millimetre, where known
  std::string length_unit;          // "mm", or "units" where not known
  std::size_t n_trials = 0;         // distinct trial numbers
  std::size_t n_sub_trials = 0;
  std::vector<long long> empty_trial_ids;
  std::map<std::string, std::size_t> result_codes;
  std::vector<double> trial_durations;  // sorted
  std::size_t n_characters = 0, n_samples = 0;
  SessionQuality quality;
  // The first sub-trial of each trial: where a finding's link goes.
  std::map<long long, int> first_sub;
  std::vector<Distribution> distributions;
  std::vector<ReportTrial> trials;
};

// The model built in two readings of a folder, holding a (sub-)trial at a
// time: first its recording (a trial's findings are known only once the
// whole session has been checked), then its (sub-)trials, each giving its
// row. Only the figures and a few numbers a trial are kept; the character
// measures wait in temporary files for their distributions.
class SessionReportBuilder {
 public:
  SessionReportBuilder(bool coded, const std::optional<rawsession::SessionDescription>& description);
  ~SessionReportBuilder();
  SessionReportBuilder(SessionReportBuilder&&) noexcept;
  // The first reading: each trial's samples (a coded folder's sub-trials of
  // a trial joined in order), and the trials recorded without a sample.
  void record(long long trial_id, std::span<const trajectory::TrajectoryPoint> samples);
  void record_empty(long long trial_id);
  // After the first reading.
  const SessionQuality& quality();
  // The second reading: a (sub-)trial's row; `trial` is what the row points to.
  ReportTrial add(const codedsession::CodedTrial& trial);
  // Everything but the rows, which went out as they were made.
  SessionReport finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The model of one folder's report: its (sub-)trials, its recording for the
// quality checks, the trials recorded without a sample and its description.
SessionReport session_report(const std::vector<codedsession::CodedTrialPtr>& trials, bool coded,
                             const std::vector<RecordedTrial>& recording, const std::vector<long long>& empty_trial_ids,
                             const std::optional<rawsession::SessionDescription>& description);

}  // namespace glyphora::analysis
