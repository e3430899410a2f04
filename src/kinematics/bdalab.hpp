#pragma once
// The "bdalab" measure set: trial-level kinematic and temporal features with
// the values of a widely reported published feature library, its quirks
// included, so that numbers can be compared with published ones.
// docs/kinematics.md describes every feature.

#include <string>
#include <vector>

#include "common/trajectory.hpp"

namespace glyphora::kinematics {

struct BdalabOptions {
  double pressure_threshold = 5;  // a sample is on the surface when its pressure is above this
  double sampling_rate = 200;     // samples per second; only the low-pass guard of NIV looks at it
};

// The column names, in the order bdalab_features gives the values.
const std::vector<std::string>& bdalab_columns();

// One value per column for a trial's raw rows (file order); nan where the
// feature is missing, every value nan for a trial the library refuses (no
// row, a negative value, or no sample on the surface).
std::vector<double> bdalab_features(const std::vector<trajectory::TrajectoryPoint>& rows,
                                    const BdalabOptions& options = {});

namespace detail {
// numpy's pairwise summation, whose order of additions the set's sums follow.
double pairwise_sum(const double* values, std::size_t n);
}  // namespace detail

}  // namespace glyphora::kinematics
