// `agree`'s comparison of two codings of 10,000 sub-trials, once both are
// read: the proposal at two overlap settings, so that the codings differ.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "analysis/agreement.hpp"
#include "corpus.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace {

// Times the comparison of two codings made from one generated session. Each trial is segmented at
// the given overlap, turned into a coded trial and added to a builder, whose finished coding is
// the result. Generation, loading and segmentation all run before the timed loop, so a lap holds
// the compare call alone.
glyphora::agreement::Coding proposal(const glyphora::rawsession::RawDataset& ds, double overlap) {
  glyphora::agreement::CodingBuilder builder("proposal", false);
  for (const auto& t : ds.trials()) {
    const auto chars = glyphora::coding::create_default_characters(t->samples, overlap);
    builder.add(*glyphora::coding::build_coded_trial(*t, "", "OK", chars, 1), "");
  }
  return builder.finish();
}

void BM_AgreementOf10000SubTrials(benchmark::State& state) {
  const std::string dir = (std::filesystem::temp_directory_path() / "glyphora-bench-agree-10000x300").string();
  std::filesystem::remove_all(dir);
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 10000;
  options.samples_per_trial = 300;
  options.seed = 11;
  glyphora::corpus::write_raw_session(dir, options);
  // The dataset is local to the lambda, so it is destroyed before the session is loaded again for
  // the second coding.
  const glyphora::agreement::Coding a = [&] {
    const auto ds = glyphora::rawsession::load_session(dir);
    return proposal(ds, 0.33);
  }();
  const glyphora::agreement::Coding b = proposal(glyphora::rawsession::load_session(dir), 0.05);
  std::filesystem::remove_all(dir);
  for (auto _ : state) benchmark::DoNotOptimize(glyphora::agreement::compare(a, b));
  // 10,000 sub-trials count per lap: a lap of 20 ms shows as 500,000 sub-trials/s.
  state.counters["sub-trials/s"] = benchmark::Counter(10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AgreementOf10000SubTrials)->Unit(benchmark::kMillisecond);

}  // namespace
