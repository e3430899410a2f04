// Computes one custom character measure over coded session folders: the slant
// of each character, as the angle (degrees from vertical) of the line through
// its first and last ink points, next to a standard box measure and a
// kinematic one (the mean speed).
//
//   glyphora-example-custom-measure CODED_DIR... > slant.csv

#include <cmath>
#include <iostream>
#include <numbers>

#include "glyphora/analysis.hpp"

using namespace glyphora::encoder;

namespace {

MeasureValue slant(const CodedTrial&, const Character& character) {
  const glyphora::commonio::TrajectoryPoint* first = nullptr;
  const glyphora::commonio::TrajectoryPoint* last = nullptr;
  for (const auto& stroke : character.strokes)
    if (stroke->on_paper)
      for (const auto& p : stroke->trajectory) {
        if (!first) first = &p;
        last = &p;
      }
  if (!first || first == last || first->y == last->y) return MeasureValue(glyphora::Value());
  const double degrees = std::atan2(last->x - first->x, std::fabs(last->y - first->y)) * 180 / std::numbers::pi;
  return MeasureValue(std::round(degrees * 10) / 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: glyphora-example-custom-measure CODED_DIR...\n";
    return 2;
  }
  try {
    const std::vector<std::string> dirs(argv + 1, argv + argc);
    // Diagnostics of the load go to standard error; the table to standard output.
    glyphora::diag::Redirect to_stderr(std::cerr);
    const CodedDataset ds = dataio::load_experiment(dirs);
    const std::vector<ValueGeneratorPtr> generators = {
        std::make_shared<ValueGenerator>(dataio::GetCharBoundingBox(0.9, 0.9), OutFields({"x", "width", "y", "height"})),
        std::make_shared<ValueGenerator>(slant, OutFields("slant"), "slant"),
        glyphora::kinematics::kinematics_generator()};
    std::cout << "block,trial_id,sub_trial_num,char_num,x,slant,speed_mean_units_per_s\n";
    for (const auto& trial : ds.sorted_trials()) {
      const CharRows rows = trial_char_rows(*trial, generators);
      for (const auto& [num, row] : rows.items())
        std::cout << trial->block.value_or(0) << ',' << trial->trial_id << ',' << trial->sub_trial_num << ',' << num
                  << ',' << row->get("x").to_string() << ',' << row->get("slant").to_string() << ','
                  << row->get("speed_mean_units_per_s").to_string() << '\n';
    }
  } catch (const glyphora::Error& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
