#pragma once
// Quantiles of samples of measures, as the tables, the report, the quality
// checks and the published feature set give them: one definition for all.

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace glyphora::stats {

// The value at fraction q (0 to 1) of m sorted values, interpolated linearly
// between the two nearest ranks, computed as numpy's "linear" method does
// (so its last digit agrees too); `at(i)` gives the i-th smallest value, so
// a caller may select the two values instead of sorting. NaN for no values.
template <class At>
double quantile_at(std::size_t m, double q, At at) {
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  const double h = static_cast<double>(m - 1) * q;
  if (h >= static_cast<double>(m - 1)) return at(m - 1);
  const auto i = static_cast<std::size_t>(std::floor(h));
  const double g = h - static_cast<double>(i);
  const double lo = at(i), hi = at(i + 1);
  const double d = hi - lo;
  return g < 0.5 ? lo + d * g : hi - d * (1 - g);
}

// The same over values already sorted.
double quantile(const std::vector<double>& sorted, double q);
// The values at fractions qs of values in any order, by selecting the ranks
// they need instead of sorting (linear time); reorders `values`.
std::vector<double> quantiles_of(std::vector<double>& values, const std::vector<double>& qs);

// The median of values in any order (the mean of the two middle ones for an
// even count); NaN for no values.
double median(std::vector<double> values);

// How many of the values fall in each of n equal bins between lo and hi;
// values below or above fall in the end bins, so one wild value does not
// flatten the rest. All values in the first bin when hi is not above lo.
std::vector<std::size_t> histogram(const std::vector<double>& values, double lo, double hi, std::size_t n_bins);

// The finite values of a sample, sorted: what the quantiles above read.
std::vector<double> sorted_finite(const std::vector<double>& values);

// A sample too large to hold (every character of a large study): its finite
// values wait in a temporary file, and its quantiles are selected exactly in
// a few readings of it, with the memory of a few counting tables. Small
// samples stay in memory.
class SpilledValues {
 public:
  SpilledValues();
  SpilledValues(SpilledValues&&) noexcept;
  SpilledValues& operator=(SpilledValues&&) noexcept;
  ~SpilledValues();
  void add(double v);  // a value that is not finite is left out
  std::size_t size() const { return n_; }
  // The values at fractions qs, as quantile() of the sorted values gives them.
  std::vector<double> quantiles(const std::vector<double>& qs);
  // As histogram() of the values.
  std::vector<std::size_t> histogram(double lo, double hi, std::size_t n_bins);

  // Values held in memory before they go to the file.
  static constexpr std::size_t held = 1 << 16;

 private:
  struct File;
  // Every value in order of adding, a block at a time.
  template <class Each>
  void for_each(Each each);
  std::vector<double> values_;  // held, or the block not yet written
  std::unique_ptr<File> file_;
  std::size_t n_ = 0;
};

}  // namespace glyphora::stats
