#pragma once
// Whether points make an upright "L" as a reader sees it: ink along the left
// and along the bottom, and nothing in the top-right quarter of their box.
// A mirrored, turned or upside-down L always has ink there or no ink at the
// left. Points are given as on a screen: x to the right, y downward.

#include <algorithm>
#include <utility>
#include <vector>

namespace glyphora::testing {

inline bool is_upright_L(const std::vector<std::pair<double, double>>& screen) {
  if (screen.size() < 3) return false;
  double x0 = screen[0].first, x1 = x0, y0 = screen[0].second, y1 = y0;
  for (const auto& [x, y] : screen) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const double w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return false;
  std::size_t top_right = 0, top_left = 0, bottom_right = 0;
  for (const auto& [x, y] : screen) {
    const bool right = x > x0 + 0.6 * w, left = x < x0 + 0.4 * w;
    const bool top = y < y0 + 0.4 * h, bottom = y > y0 + 0.6 * h;
    top_right += right && top;
    top_left += left && top;
    bottom_right += right && bottom;
  }
  return top_right == 0 && top_left > 0 && bottom_right > 0;
}

// The same for points of a trajectory file, whose y grows upward.
inline bool is_upright_L_in_file(const std::vector<std::pair<double, double>>& file) {
  std::vector<std::pair<double, double>> screen;
  for (const auto& [x, y] : file) screen.emplace_back(x, -y);
  return is_upright_L(screen);
}

}  // namespace glyphora::testing
