/*
 * Writes the input as a folder's trials.csv and runs two index readers on it, letting only the
 * project's own error pass.
 */
#include "encoder/dataio.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  namespace dio = encoder::dataio;
  const std::string path = fuzz::write("trials.csv", data, size);
  fuzz::expect_loads_or_fails([] { dio::load_coded_trials_nums(fuzz::folder()); });
  fuzz::expect_loads_or_fails([] { dio::is_encoder_results_directory(fuzz::folder()); });
  return 0;
}
