/*
 * Builds the model of a session report in two passes over a folder. Recordings go first into a
 * quality check; the first request for its result closes the check and counts the findings of each
 * trial. Sub-trials added after that yield their rows and add to the session's totals, while the
 * measures of their characters gather in value stores held by the shared state. Finishing turns
 * those stores into distributions and moves the model out, so a builder serves for one report. The
 * function at the end runs the steps in this order and attaches the rows.
 */
#include "analysis/report.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/stats.hpp"
#include "coding/picture.hpp"
#include "kinematics/glyphora_set.hpp"
#include "kinematics/spans.hpp"

namespace glyphora::analysis {

namespace {

// The quantiles come back in the order asked, so the median is the third. Without values the
// bounds stay 0 and the counts stay empty.
Distribution distribution(std::string title, std::string unit, stats::SpilledValues& values) {
  Distribution d{std::move(title), std::move(unit), 0, 0, 0, 0, {}};
  d.n = values.size();
  if (d.n == 0) return d;
  const std::vector<double> at = values.quantiles({0.01, 0.99, 0.5});
  d.lo = at[0];
  d.hi = at[1];
  d.median = at[2];
  d.counts = values.histogram(d.lo, d.hi, 30);
  return d;
}

}  // namespace

struct SessionReportBuilder::State {
  SessionReport r;
  QualityCheck check;
  std::optional<SessionQuality> quality;
  std::map<long long, std::size_t> findings_of;
  // Millimetres per tablet unit, or 1 where the tablet's units are not known; lengths and speeds
  // are multiplied by it.
  double scale = 1.0;
  // Places of three measures in the vectors that glyphora_measures returns, looked up once by the
  // constructor.
  std::size_t c_speed_mean = 0, c_speed_peak = 0, c_pause_total = 0;
  stats::SpilledValues duration, width, height, speed, peak, pauses;
  kinematics::GlyphoraOptions kopt;
  kinematics::TrialKinematics k;
};

SessionReportBuilder::SessionReportBuilder(bool coded, const std::optional<rawsession::SessionDescription>& description)
    : state_(std::make_unique<State>()) {
  SessionReport& r = state_->r;
  r.coded = coded;
  // Millimetres where the session description gives the tablet's units.
  if (description) {
    r.per_mm = rawsession::units_per_mm(*description);
    r.participant = description->participant.id;
  }
  // At 20 units per millimetre the scale is 0.05, and a width of 100 units becomes 5 mm.
  state_->scale = r.per_mm ? 1 / *r.per_mm : 1.0;
  r.length_unit = r.per_mm ? "mm" : "units";
  const auto& columns = kinematics::glyphora_columns(false);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  state_->c_speed_mean = column("speed_mean_units_per_s");
  state_->c_speed_peak = column("speed_peak_units_per_s");
  state_->c_pause_total = column("pause_total_s");
}

SessionReportBuilder::~SessionReportBuilder() = default;
SessionReportBuilder::SessionReportBuilder(SessionReportBuilder&&) noexcept = default;

void SessionReportBuilder::record(long long trial_id, std::span<const trajectory::TrajectoryPoint> samples) {
  state_->check.add(trial_id, samples);
}

void SessionReportBuilder::record_empty(long long trial_id) {
  state_->check.add_empty(trial_id);
  state_->r.empty_trial_ids.push_back(trial_id);
}

const SessionQuality& SessionReportBuilder::quality() {
  State& st = *state_;
  // The check is finished once and its result kept, so every recording must have been given before
  // the first call, including the one that add makes.
  if (!st.quality) {
    st.quality = st.check.finish();
    for (const auto& f : st.quality->findings) ++st.findings_of[f.trial_id];
  }
  return *st.quality;
}

ReportTrial SessionReportBuilder::add(const codedsession::CodedTrial& t) {
  (void)quality();
  State& st = *state_;
  SessionReport& r = st.r;
  // try_emplace leaves an existing entry alone: the sub-trial added first stays the trial's first,
  // whatever its number.
  const auto first = r.first_sub.try_emplace(t.trial_id, t.sub_trial_num).first;
  ++r.n_sub_trials;
  ReportTrial row{&t, 0, 0, 0, 0, std::nan(""), std::nan(""), std::nan("")};
  row.strokes = static_cast<std::size_t>(std::count_if(
      t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s->on_paper && !s->trajectory.empty(); }));
  const auto points = t.traj_points();
  row.samples = points.size();
  if (!points.empty()) row.duration = points.back().t - points.front().t;
  if (std::isfinite(row.duration)) r.trial_durations.push_back(row.duration);
  // In a coded folder the findings belong to the whole trial, so just its first sub-trial shows
  // them: 3 findings over two sub-trials read 3 and 0.
  if (!(r.coded && t.sub_trial_num != first->second))
    if (const auto f = st.findings_of.find(t.trial_id); f != st.findings_of.end()) row.findings = f->second;
  ++r.result_codes[t.rc.to_string()];
  r.n_samples += row.samples;

  // Fills the samples and derivatives that the trial's measures and those of each character below
  // are taken from.
  kinematics::prepare(t, st.kopt, st.k);
  const auto trial_values = kinematics::glyphora_measures(st.k.samples, st.k.derivatives,
                                                          kinematics::trial_span(t, st.k), st.kopt);
  row.speed_mean = trial_values[st.c_speed_mean] * st.scale;
  row.pause_total = trial_values[st.c_pause_total];
  for (const auto& c : t.characters) {
    const auto box = c->ink_bounds();
    // A character without ink is neither counted nor measured.
    if (box.empty) continue;
    ++row.characters;
    st.width.add((box.max_x - box.min_x) * st.scale);
    st.height.add((box.max_y - box.min_y) * st.scale);
    st.duration.add(c->duration());
    const auto v = kinematics::glyphora_measures(st.k.samples, st.k.derivatives,
                                                 kinematics::character_span(t, *c, st.k), st.kopt);
    st.speed.add(v[st.c_speed_mean] * st.scale);
    st.peak.add(v[st.c_speed_peak] * st.scale);
  }
  r.n_characters += row.characters;
  for (const auto& p : coding::trial_picture(t, 0.0).pauses) st.pauses.add(p.seconds);
  return row;
}

SessionReport SessionReportBuilder::finish() {
  State& st = *state_;
  SessionReport& r = st.r;
  r.quality = quality();
  r.n_trials = r.first_sub.size();
  std::sort(r.trial_durations.begin(), r.trial_durations.end());
  r.distributions = {distribution("Character duration", "s", st.duration),
                     distribution("Character width", r.length_unit, st.width),
                     distribution("Character height", r.length_unit, st.height),
                     distribution("Character mean speed", r.length_unit + "/s", st.speed),
                     distribution("Character peak speed", r.length_unit + "/s", st.peak),
                     distribution("Pauses in the air between strokes", "s", st.pauses)};
  // r refers into the state, so without the move the whole model would be copied.
  return std::move(r);
}

SessionReport session_report(const std::vector<codedsession::CodedTrialPtr>& trials, bool coded,
                             const std::vector<RecordedTrial>& recording, const std::vector<long long>& empty_trial_ids,
                             const std::optional<rawsession::SessionDescription>& description) {
  SessionReportBuilder builder(coded, description);
  // The whole recording goes in before the first add, which closes the check. The rows point into
  // the given trials, which must outlive the report.
  for (const long long id : empty_trial_ids) builder.record_empty(id);
  for (const auto& t : recording) builder.record(t.trial_id, t.samples);
  std::vector<ReportTrial> rows;
  for (const auto& t : trials) rows.push_back(builder.add(*t));
  SessionReport r = builder.finish();
  r.trials = std::move(rows);
  return r;
}

}  // namespace glyphora::analysis
