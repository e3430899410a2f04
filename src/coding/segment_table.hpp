#pragma once
// The segment table: one row per stroke of a sub-trial's segmentation, in
// its characters' order, as `glyphora segment` prints it and the Python
// module hands it over.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "coding/segmentation.hpp"

namespace glyphora::coding {

extern const std::vector<std::string> segment_columns;

struct SegmentRow {
  long long trial_id = 0;
  int char_num = 0;
  std::size_t stroke_num = 0;
  bool on_paper = false;
  std::size_t n_points = 0;
  // NaN for a stroke without points.
  double t_first = 0, t_last = 0, x_min = 0, x_max = 0;
};

// The rows of one sub-trial's segmentation; none without samples.
void for_each_segment_row(long long trial_id, const Segmentation& segmentation,
                          const std::function<void(const SegmentRow&)>& each);

}  // namespace glyphora::coding
