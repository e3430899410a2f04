/*
 * Quantiles and the median share one interpolation that reads a sample by rank, so it must be
 * sorted first; the histogram takes any order.
 */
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

std::vector<std::size_t> histogram(const std::vector<double>& values, double lo, double hi, std::size_t n_bins) {
  std::vector<std::size_t> counts(n_bins);
  if (n_bins == 0) return counts;
  for (const double x : values) {
    std::size_t b = 0;
    if (hi > lo) {
      const double f = (x - lo) / (hi - lo) * static_cast<double>(n_bins);
      // Clamped before the cast, as converting an out-of-range double to an unsigned type is
      // undefined. With lo 0, hi 10 and 5 bins, 10 gives f = 5, clamped to bin 4.
      b = static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(n_bins - 1)));
    }
    ++counts[b];
  }
  return counts;
}

std::vector<double> sorted_finite(const std::vector<double>& values) {
  std::vector<double> v;
  for (const double x : values)
    if (std::isfinite(x)) v.push_back(x);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace glyphora::stats
