#pragma once
// Small builders for editing-model fixtures: samples from (x, pressure)
// pairs, and a readable outline of a segmentation.

#include <string>
#include <vector>

#include "coding/segmentation.hpp"

namespace glyphora::testing {

using glyphora::coding::Segmentation;

// Samples at y = 0 with times 0, 0.01, 0.02, ...
inline std::vector<glyphora::coding::Sample> points_xz(const std::vector<std::pair<double, double>>& xz) {
  std::vector<glyphora::coding::Sample> pts;
  for (std::size_t i = 0; i < xz.size(); ++i)
    pts.push_back({xz[i].first, 0, xz[i].second, static_cast<double>(i) / 100});
  return pts;
}

// "1:[s0-1 i2-3] 2:[...]" : per character its strokes as <s|i><first point
// index>-<last point index> (in the air or on paper), indexes by time, and
// "e<n>" when it extends character n.
inline std::string outline(const Segmentation& trial) {
  std::string out;
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    if (!out.empty()) out += ' ';
    out += std::to_string(c + 1) + ":[";
    for (std::size_t s = trial.characters[c].begin; s < trial.characters[c].end; ++s) {
      if (s != trial.characters[c].begin) out += ' ';
      const auto points = trial.points_of_stroke(s);
      out += trial.strokes[s].on_paper ? "i" : "s";
      if (!points.empty())
        out += std::to_string(static_cast<int>(points.front().t * 100 + 0.5)) + "-" +
               std::to_string(static_cast<int>(points.back().t * 100 + 0.5));
    }
    out += "]";
    if (trial.characters[c].extends) out += "e" + std::to_string(*trial.characters[c].extends);
  }
  return out;
}

}  // namespace glyphora::testing
