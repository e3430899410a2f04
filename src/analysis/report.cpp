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

Distribution distribution(std::string title, std::string unit, const std::vector<double>& values) {
  Distribution d{std::move(title), std::move(unit), 0, 0, 0, 0, {}};
  const std::vector<double> v = stats::sorted_finite(values);
  d.n = v.size();
  if (v.empty()) return d;
  d.lo = stats::quantile(v, 0.01);
  d.hi = stats::quantile(v, 0.99);
  d.median = stats::quantile(v, 0.5);
  d.counts = stats::histogram(v, d.lo, d.hi, 30);
  return d;
}

}  // namespace

SessionReport session_report(const std::vector<codedsession::CodedTrialPtr>& trials, bool coded,
                             const std::vector<RecordedTrial>& recording, const std::vector<long long>& empty_trial_ids,
                             const std::optional<rawsession::SessionDescription>& description) {
  SessionReport r;
  r.coded = coded;
  r.empty_trial_ids = empty_trial_ids;
  r.quality = check_quality(recording, empty_trial_ids);
  std::map<long long, std::size_t> findings_of;
  for (const auto& f : r.quality.findings) ++findings_of[f.trial_id];
  for (const auto& t : trials)
    if (!r.first_sub.count(t->trial_id)) r.first_sub[t->trial_id] = t->sub_trial_num;

  // Millimetres where the session description gives the tablet's units.
  if (description) {
    r.per_mm = rawsession::units_per_mm(*description);
    r.participant = description->participant.id;
  }
  const double scale = r.per_mm ? 1 / *r.per_mm : 1.0;
  r.length_unit = r.per_mm ? "mm" : "units";

  const auto& columns = kinematics::glyphora_columns(false);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  const std::size_t c_speed_mean = column("speed_mean_units_per_s"), c_speed_peak = column("speed_peak_units_per_s"),
                    c_pause_total = column("pause_total_s");
  std::vector<double> duration, width, height, speed, peak, pauses;
  kinematics::GlyphoraOptions kopt;
  kinematics::TrialKinematics k;
  std::set<long long> ids;
  for (const auto& t : trials) {
    ids.insert(t->trial_id);
    ReportTrial row{t.get(), 0, 0, 0, 0, std::nan(""), std::nan(""), std::nan("")};
    row.strokes = static_cast<std::size_t>(std::count_if(t->strokes.begin(), t->strokes.end(), [](const auto& st) {
      return st->on_paper && !st->trajectory.empty();
    }));
    const auto points = t->traj_points();
    row.samples = points.size();
    if (!points.empty()) row.duration = points.back().t - points.front().t;
    if (std::isfinite(row.duration)) r.trial_durations.push_back(row.duration);
    row.findings = coded && t->sub_trial_num != r.first_sub[t->trial_id] ? 0 : findings_of[t->trial_id];
    ++r.result_codes[t->rc.to_string()];
    r.n_samples += row.samples;

    kinematics::prepare(*t, kopt, k);
    const auto trial_values =
        kinematics::glyphora_measures(k.samples, k.derivatives, kinematics::trial_span(*t, k), kopt);
    row.speed_mean = trial_values[c_speed_mean] * scale;
    row.pause_total = trial_values[c_pause_total];
    for (const auto& c : t->characters) {
      const auto box = c->ink_bounds();
      if (box.empty) continue;
      ++row.characters;
      width.push_back((box.max_x - box.min_x) * scale);
      height.push_back((box.max_y - box.min_y) * scale);
      duration.push_back(c->duration());
      const auto v =
          kinematics::glyphora_measures(k.samples, k.derivatives, kinematics::character_span(*t, *c, k), kopt);
      speed.push_back(v[c_speed_mean] * scale);
      peak.push_back(v[c_speed_peak] * scale);
    }
    r.n_characters += row.characters;
    for (const auto& p : coding::trial_picture(*t, 0.0).pauses) pauses.push_back(p.seconds);
    r.trials.push_back(row);
  }
  r.n_trials = ids.size();
  r.n_sub_trials = trials.size();
  std::sort(r.trial_durations.begin(), r.trial_durations.end());
  r.distributions = {distribution("Character duration", "s", duration),
                     distribution("Character width", r.length_unit, width),
                     distribution("Character height", r.length_unit, height),
                     distribution("Character mean speed", r.length_unit + "/s", speed),
                     distribution("Character peak speed", r.length_unit + "/s", peak),
                     distribution("Pauses in the air between strokes", "s", pauses)};
  return r;
}

}  // namespace glyphora::analysis
