#include "common/stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace glyphora::stats {

double quantile(const std::vector<double>& sorted, double q) {
  return quantile_at(sorted.size(), q, [&](std::size_t i) { return sorted[i]; });
}

std::vector<double> quantiles_of(std::vector<double>& values, const std::vector<double>& qs) {
  const std::size_t m = values.size();
  std::vector<std::size_t> ranks;
  for (const double q : qs) {
    if (m == 0) break;
    const auto i = std::min(m - 1, static_cast<std::size_t>(std::floor(static_cast<double>(m - 1) * q)));
    ranks.push_back(i);
    if (i + 1 < m) ranks.push_back(i + 1);
  }
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  // Each rank selected among the values after the one before.
  std::map<std::size_t, double> at;
  auto first = values.begin();
  for (const std::size_t r : ranks) {
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(r);
    std::nth_element(first, nth, values.end());
    at[r] = *nth;
    first = nth + 1;
  }
  std::vector<double> out;
  for (const double q : qs) out.push_back(quantile_at(m, q, [&](std::size_t i) { return at.at(i); }));
  return out;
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
