// Default segmentation of a whole session: points per second, against the
// baseline of visiting every point once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "corpus.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace {

// Compares the cost of the default segmentation with a plain pass over the same points. Both
// measurements take their session from one cache keyed by trial and sample counts, so a given
// shape is generated and loaded only once per process. Setup is finished before the timed loops
// start.
const glyphora::rawsession::RawDataset& session(int trials, int samples) {
  static std::map<std::pair<int, int>, glyphora::rawsession::RawDataset> made;
  auto it = made.find({trials, samples});
  if (it == made.end()) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("glyphora-bench-seg-" + std::to_string(trials) + "x" + std::to_string(samples)))
                                .string();
    std::filesystem::remove_all(dir);
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = trials;
    options.samples_per_trial = samples;
    options.seed = 11;
    glyphora::corpus::write_raw_session(dir, options);
    // Map entries stay where they are when others are added, so a reference returned earlier
    // remains valid after a new shape is loaded.
    it = made.emplace(std::make_pair(trials, samples), glyphora::rawsession::load_session(dir)).first;
  }
  return it->second;
}

void BM_DefaultSegmentation(benchmark::State& state) {
  const auto& ds = session(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto trials = ds.trials();
  for (auto _ : state)
    for (const auto& t : trials) benchmark::DoNotOptimize(glyphora::coding::create_default_characters(t->samples, 0.33));
  // The points of the whole session count per lap: 500 trials of 3,000 samples make 1,500,000.
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(ds.n_traj_points()), benchmark::Counter::kIsIterationInvariantRate);
}

// Baseline: reading every point's pressure and x once.
void BM_DefaultSegmentation_VisitPointsBaseline(benchmark::State& state) {
  const auto& ds = session(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto trials = ds.trials();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& t : trials)
      for (const auto& p : t->samples) sum += p.z + p.x;
    // Uses the sum, as the compiler could otherwise drop the loop that computes it.
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(ds.n_traj_points()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The two shapes are many short trials and few long ones; a lower rate on the second would show a
// cost per point that grows with trial length.
BENCHMARK(BM_DefaultSegmentation)->Args({500, 3000})->Args({50, 50000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultSegmentation_VisitPointsBaseline)->Args({500, 3000})->Args({50, 50000})->Unit(benchmark::kMillisecond);
