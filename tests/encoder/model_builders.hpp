#pragma once
// Small builders for editing-model fixtures: points from (x, pressure)
// pairs, and a readable outline of a character list.

#include <string>
#include <vector>

#include "encoder/manip.hpp"

namespace glyphora::testing {

using encoder::UiCharacters;

// Points at y = 0 with times 0, 0.01, 0.02, ...
inline std::vector<commonio::TrajectoryPointPtr> points_xz(const std::vector<std::pair<double, double>>& xz) {
  std::vector<commonio::TrajectoryPoint> pts;
  for (std::size_t i = 0; i < xz.size(); ++i)
    pts.push_back({xz[i].first, 0, xz[i].second, static_cast<double>(i) / 100});
  return commonio::share_points(std::move(pts));
}

// "1:[2s0-1 3i2-3] 2:[...]" : per character its strokes as
// <stroke_num><s|i><first point index>-<last point index>, indexes by time.
inline std::string outline(const UiCharacters& chars) {
  std::string out;
  for (const auto& c : chars) {
    if (!out.empty()) out += ' ';
    out += std::to_string(c->char_num) + ":[";
    bool first = true;
    for (const auto& s : c->strokes) {
      if (!first) out += ' ';
      first = false;
      out += std::to_string(s->stroke_num) + (s->on_paper ? "i" : "s");
      if (!s->trajectory.empty())
        out += std::to_string(static_cast<int>(s->trajectory.front().t() * 100 + 0.5)) + "-" +
               std::to_string(static_cast<int>(s->trajectory.back().t() * 100 + 0.5));
    }
    out += "]";
    if (c->extends) out += "e" + std::to_string(*c->extends);
  }
  return out;
}

}  // namespace glyphora::testing
