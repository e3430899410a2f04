// Import and export: InkML written from a raw session and read back, and an
// SVC file read, in megabytes of the format's text a second.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "corpus.hpp"
#include "interchange/inkml.hpp"
#include "interchange/text_formats.hpp"

namespace {

// The first call writes the session and later calls return the same path, so both InkML benchmarks
// work on the same 200 x 3,000 = 600,000 samples.
const std::string& session_dir() {
  static const std::string dir = [] {
    const auto d = (std::filesystem::temp_directory_path() / "glyphora-bench-interchange").string();
    std::filesystem::remove_all(d);
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = 200;
    options.samples_per_trial = 3000;
    options.seed = 11;
    glyphora::corpus::write_raw_session(d, options);
    return d;
  }();
  return dir;
}

void BM_ExportInkml(benchmark::State& state) {
  // Called once before the loop so that generating the session is not timed.
  session_dir();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string doc = glyphora::interchange::export_inkml(session_dir(), {});
    // Each pass exports the same folder, so the size from the last pass stands for one iteration
    // in the rates below.
    bytes = doc.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportInkml(benchmark::State& state) {
  // The document is exported once, outside the timing, and the loop parses it from memory.
  const std::string doc = glyphora::interchange::export_inkml(session_dir(), {});
  for (auto _ : state) {
    auto trials = glyphora::interchange::read_inkml(doc, "bench.inkml", {});
    benchmark::DoNotOptimize(trials);
  }
  state.counters["MB"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(doc.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportSvc(benchmark::State& state) {
  // The first line gives the number of rows, so it has to change together with the loop's bound.
  std::string svc = "600000\n";
  // The fourth field is 1 for 40 rows and 0 for the next 10, which makes 12,000 pen-down runs. The
  // time, in the third field, rises by 10 a row.
  for (int i = 0; i < 600000; ++i)
    svc += std::to_string(5000 + i % 700) + " " + std::to_string(7000 + i % 300) + " " + std::to_string(123400 + 10 * i) +
           (i % 50 < 40 ? " 1 1800 500 " : " 0 1800 500 ") + std::to_string(i % 1024) + "\n";
  for (auto _ : state) {
    auto trial = glyphora::interchange::read_svc(svc, "bench.svc", false);
    benchmark::DoNotOptimize(trial);
  }
  state.counters["MB"] = static_cast<double>(svc.size()) / 1e6;
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(svc.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// UseRealTime bases the rates on wall time, so waiting for files counts too; by default they would
// use the main thread's CPU time.
BENCHMARK(BM_ExportInkml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportInkml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportSvc)->Unit(benchmark::kMillisecond)->UseRealTime();
