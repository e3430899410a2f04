#pragma once
// Pen samples and the reading of trajectory files, shared by the raw session
// reader and the coded trajectory reader.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glyphora::csv {
class Row;
}

namespace glyphora::trajectory {

// One pen sample: position in tablet units, z = pressure, t = seconds from
// the trial's start.
struct TrajectoryPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  double t = 0;

  friend bool operator==(const TrajectoryPoint&, const TrajectoryPoint&) = default;
};

// The smallest box holding some points; all 0 while empty.
struct Bounds {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  bool empty = true;

  void add(const TrajectoryPoint& p) {
    if (empty) {
      min_x = max_x = p.x;
      min_y = max_y = p.y;
      empty = false;
      return;
    }
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  template <class Points>
  void add_all(const Points& points) {
    for (const TrajectoryPoint& p : points) add(p);
  }
};

template <class Points>
Bounds bounds_of(const Points& points) {
  Bounds b;
  b.add_all(points);
  return b;
}

// The columns a trajectory file may carry after its four: the pen's
// azimuth and altitude in degrees, its buttons.
const std::vector<std::string>& pen_column_names();

// The pen columns a file carries, column by column: values[c][i] is column
// names[c] of sample i (NaN for an empty cell).
struct PenColumns {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  bool empty() const { return names.empty(); }
  // The column's values, or null when the file has no such column.
  const std::vector<double>* column(std::string_view name) const {
    for (std::size_t c = 0; c < names.size(); ++c)
      if (names[c] == name) return &values[c];
    return nullptr;
  }
};

// The points of a trajectory file (columns x, y, pressure, time, found by
// name, each value checked as parse_traj_value does), in file order. An
// empty file or a header without rows gives none. With `pen`, the pen
// columns the file has are read into it too (an empty cell is missing, any
// other value is checked as the four are); other columns are ignored.
std::vector<TrajectoryPoint> load_trajectory(const std::string& filename, PenColumns* pen = nullptr);

// The named column of a row as a number from -1e15 to 1e15; fails with the
// file, line, column and the raw text.
double parse_traj_value(const csv::Row& line, std::string_view name, std::size_t line_num, std::string_view filename);
// Whether a trajectory value is within the range the readers accept.
bool in_traj_range(double v);

// Checks a trajectory file name read from an index before it becomes a path:
// a plain name (nothing that leads out of `folder`) whose entry, if present,
// is a regular file inside the folder. Fails as "Invalid parameter
// traj_file_name {location}: ..." with the reason.
void check_traj_file_name(const std::string& folder, std::string_view name, std::string_view location);

}  // namespace glyphora::trajectory
