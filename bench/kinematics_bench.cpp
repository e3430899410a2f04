// Kinematic measures, in samples per second on one core: the bdalab set of
// whole trials, and the glyphora set at all three levels (derivatives once
// per trial, then the trial, every character and every stroke).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "corpus.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "kinematics/bdalab.hpp"
#include "kinematics/spans.hpp"
#include "rawsession/reader.hpp"

namespace {

// One generated session, loaded on first use and kept for the whole process, feeds two throughput
// measurements. One computes a feature set per whole trial; the other prepares a trial's
// derivatives and then measures the trial, its characters and its strokes from that one
// preparation. Copying, segmentation and coding happen before the timed loops.
const glyphora::rawsession::RawDataset& session() {
  static const glyphora::rawsession::RawDataset ds = [] {
    const auto dir = (std::filesystem::temp_directory_path() / "glyphora-bench-kinematics").string();
    std::filesystem::remove_all(dir);
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = 200;
    options.samples_per_trial = 3000;
    options.seed = 13;
    glyphora::corpus::write_raw_session(dir, options);
    return glyphora::rawsession::load_session(dir);
  }();
  return ds;
}

void BM_KinematicsBdalab(benchmark::State& state) {
  std::vector<std::vector<glyphora::trajectory::TrajectoryPoint>> trials;
  std::size_t samples = 0;
  for (const auto& t : session().trials()) {
    trials.emplace_back();
    trials.back() = t->samples;
    samples += t->samples.size();
  }
  for (auto _ : state)
    for (const auto& rows : trials) benchmark::DoNotOptimize(glyphora::kinematics::bdalab_features(rows));
  // A lap covers 200 trials of 3,000 samples, so 600,000 samples count per lap.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_KinematicsGlyphoraAllLevels(benchmark::State& state) {
  std::vector<glyphora::codedsession::CodedTrialPtr> trials;
  std::size_t samples = 0;
  for (const auto& t : session().trials()) {
    const auto chars = glyphora::coding::create_default_characters(t->samples, 0.33);
    trials.push_back(glyphora::coding::build_coded_trial(*t, "", "OK", chars, 1));
    samples += t->samples.size();
  }
  const glyphora::kinematics::GlyphoraOptions options;
  // Declared outside the loops, so one object serves all trials and laps.
  glyphora::kinematics::TrialKinematics tk;
  for (auto _ : state)
    for (const auto& t : trials) {
      namespace k = glyphora::kinematics;
      // Has to come first for each trial: the spans and measures below read `tk`, which belongs to
      // the previous trial until this call.
      k::prepare(*t, options, tk);
      benchmark::DoNotOptimize(k::glyphora_measures(tk.samples, tk.derivatives, k::trial_span(*t, tk), options));
      for (const auto& c : t->characters)
        benchmark::DoNotOptimize(
            k::glyphora_measures(tk.samples, tk.derivatives, k::character_span(*t, *c, tk), options));
      for (std::size_t i = 0; i < t->strokes.size(); ++i)
        benchmark::DoNotOptimize(k::glyphora_measures(tk.samples, tk.derivatives, k::stroke_span(*t, i, tk), options));
    }
  // A sample counts once per lap although it is measured at several levels, so the rate is per
  // recorded sample, not per sample visited.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_KinematicsBdalab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KinematicsGlyphoraAllLevels)->Unit(benchmark::kMillisecond);
