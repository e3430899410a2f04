#include "common/diagnostics.hpp"
#include "codedsession/reader.hpp"
#include "fuzz_support.hpp"

// The typed index rows of the analysis loader, and a whole load of a folder
// whose index is the input (its strokes table and trajectories are absent).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  fuzz::write("trials.csv", data, size);
  diag::Capture quiet;
  fuzz::expect_loads_or_fails([] { glyphora::codedsession::detail::load_trials_index(fuzz::folder()); });
  fuzz::expect_loads_or_fails([] { glyphora::codedsession::load_experiment(fuzz::folder()); });
  return 0;
}
