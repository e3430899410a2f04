#pragma once
// Quantiles of samples of measures, as the tables and the report give them.

#include <vector>

namespace glyphora::stats {

// The value at fraction q (0 to 1) of sorted values, interpolated linearly
// between the two nearest ranks; NaN for no values.
double quantile(const std::vector<double>& sorted, double q);

// The median of values in any order (the mean of the two middle ones for an
// even count); NaN for no values.
double median(std::vector<double> values);

}  // namespace glyphora::stats
