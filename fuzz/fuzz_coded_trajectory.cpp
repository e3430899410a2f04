/*
 * Reads the input as a coded trajectory in three ways: as bare points, into strokes made
 * beforehand, and with the strokes computed from it.
 */
#include "common/diagnostics.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/reader.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphora;
  const std::string path = fuzz::write("coded_traj.csv", data, size);
  diag::Capture quiet;
  fuzz::expect_loads_or_fails([&] { glyphora::codedsession::detail::load_traj_points(path); });
  fuzz::expect_loads_or_fails([&] {
    // Made anew for each input, so nothing a load leaves in the strokes reaches the next run.
    std::vector<glyphora::codedsession::StrokePtr> strokes{std::make_shared<glyphora::codedsession::Stroke>(0, 1, false),
                                            std::make_shared<glyphora::codedsession::Stroke>(1, 2, true)};
    glyphora::codedsession::detail::load_stroke_points(path, strokes);
  });
  fuzz::expect_loads_or_fails([&] { glyphora::codedsession::compute_strokes_from_trajectory(path, 1, 1); });
  return 0;
}
