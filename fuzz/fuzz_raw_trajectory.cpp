/*
 * Runs the trajectory loader on the input, written out afresh as traj.csv for each run.
 */
#include "common/trajectory.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  const std::string path = fuzz::write("traj.csv", data, size);
  fuzz::expect_loads_or_fails([&] { trajectory::load_trajectory(path); });
  return 0;
}
