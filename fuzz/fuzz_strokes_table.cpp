/*
 * Gives the input to the strokes table loader, which takes the folder rather than the path of
 * strokes.csv.
 */
#include "codedsession/trajectories.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  fuzz::write("strokes.csv", data, size);
  fuzz::expect_loads_or_fails([] { glyphora::codedsession::detail::load_strokes_file(fuzz::folder()); });
  return 0;
}
