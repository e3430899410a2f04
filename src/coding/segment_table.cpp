/*
 * Walks a segmentation character by character and hands each stroke to a callback as a row, with
 * its numbers, its time span and its x extent. One row object is refilled for every stroke, so a
 * callback that wants to keep a row must copy it.
 */
#include "coding/segment_table.hpp"

#include <limits>

namespace glyphora::coding {

const std::vector<std::string> segment_columns = {"trial_id", "char_num", "stroke_num", "on_paper", "n_points",
                                                  "t_first",  "t_last",   "x_min",      "x_max"};

void for_each_segment_row(long long trial_id, const Segmentation& chars,
                          const std::function<void(const SegmentRow&)>& each) {
  // A trial recorded without samples has no strokes to show.
  if (chars.samples.empty()) return;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  SegmentRow row;
  row.trial_id = trial_id;
  for (std::size_t c = 0; c < chars.characters.size(); ++c)
    for (std::size_t i = chars.characters[c].begin; i < chars.characters[c].end; ++i) {
      const auto points = chars.points_of_stroke(i);
      row.char_num = Segmentation::number(c);
      // Index 0 therefore shows as stroke 2, and the numbering runs on across characters.
      row.stroke_num = i + 2;  // the proposal has always numbered its strokes from 2
      row.on_paper = chars.strokes[i].on_paper;
      row.n_points = points.size();
      // Without points there is no first sample or extent to read, and x_extent would throw.
      if (points.empty()) {
        row.t_first = row.t_last = row.x_min = row.x_max = nan;
      } else {
        const auto [lo, hi] = x_extent(points);
        row.t_first = points.front().t;
        row.t_last = points.back().t;
        row.x_min = lo;
        row.x_max = hi;
      }
      each(row);
    }
}

}  // namespace glyphora::coding
