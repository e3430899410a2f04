// Loading a raw session: the full reader against reading the same bytes once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <vector>

#include "common/trajectory.hpp"

#include "common/files.hpp"
#include "corpus.hpp"
#include "rawsession/reader.hpp"

namespace {

struct Corpus {
  std::string dir;
  long long samples = 0;
  std::uintmax_t bytes = 0;
};

// Generated once per process, 500 trials of 3,000 samples.
const Corpus& raw_corpus(int trials, int samples) {
  static std::map<std::pair<int, int>, Corpus> made;
  auto& c = made[{trials, samples}];
  if (c.dir.empty()) {
    c.dir = (std::filesystem::temp_directory_path() /
             ("glyphora-bench-raw-" + std::to_string(trials) + "x" + std::to_string(samples)))
                .string();
    std::filesystem::remove_all(c.dir);
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = trials;
    options.samples_per_trial = samples;
    options.seed = 7;
    c.samples = glyphora::corpus::write_raw_session(c.dir, options);
    for (const auto& e : std::filesystem::directory_iterator(c.dir)) c.bytes += e.file_size();
  }
  return c;
}

// Rates over the wall clock (UseRealTime on every benchmark here): the
// load runs on a pool, and the main thread's CPU time would overstate them.
void set_counters(benchmark::State& state, const Corpus& c) {
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(c.samples), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(c.bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadRawSession(benchmark::State& state) {
  const Corpus& c = raw_corpus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto ds = glyphora::rawsession::load_session(c.dir);
    benchmark::DoNotOptimize(ds);
  }
  set_counters(state, c);
}

// Baseline: the same files read into memory once, nothing parsed.
void BM_LoadRawSession_ReadBytesBaseline(benchmark::State& state) {
  const Corpus& c = raw_corpus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(c.dir)) n += glyphora::files::read_file(e.path().string()).size();
    benchmark::DoNotOptimize(n);
  }
  set_counters(state, c);
}

// Floor: the memory a loaded session occupies (a point per sample, one block
// per trial) taken fresh from the system and written once, then given back,
// as each load does.
void BM_LoadRawSession_FreshMemoryBaseline(benchmark::State& state) {
  const Corpus& c = raw_corpus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto per_trial = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    std::vector<std::vector<glyphora::trajectory::TrajectoryPoint>> points(static_cast<std::size_t>(state.range(0)));
    for (auto& trial : points) trial.resize(per_trial);
    benchmark::DoNotOptimize(points);
  }
  set_counters(state, c);
}

}  // namespace

BENCHMARK(BM_LoadRawSession)
    ->Args({50, 3000})
    ->Args({500, 3000})
    ->Args({5000, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRawSession_ReadBytesBaseline)
    ->Args({50, 3000})
    ->Args({500, 3000})
    ->Args({5000, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRawSession_FreshMemoryBaseline)
    ->Args({50, 3000})
    ->Args({500, 3000})
    ->Args({5000, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
