#include "common/stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glyphora::stats {

double quantile(const std::vector<double>& sorted, double q) {
  return quantile_at(sorted.size(), q, [&](std::size_t i) { return sorted[i]; });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return quantile(values, 0.5);
}

}  // namespace glyphora::stats
