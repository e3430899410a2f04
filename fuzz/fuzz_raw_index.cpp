/*
 * Puts the input in place as trials.csv, then runs the raw-folder check and the index loader on
 * the same folder.
 */
#include "fuzz_support.hpp"
#include "rawsession/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  fuzz::write("trials.csv", data, size);
  fuzz::expect_loads_or_fails([] { rawsession::why_not_a_raw_folder(fuzz::folder()); });
  fuzz::expect_loads_or_fails([] { rawsession::detail::load_trials_index(fuzz::folder()); });
  return 0;
}
