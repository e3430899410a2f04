#pragma once
// Pen samples and the reading of trajectory files, shared by the raw session
// reader and the coded trajectory reader.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glyphora::csv {
class Row;
}

namespace glyphora::commonio {

// One pen sample: position in tablet units, z = pressure, t = seconds from
// the trial's start.
struct TrajectoryPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  double t = 0;

  friend bool operator==(const TrajectoryPoint&, const TrajectoryPoint&) = default;
};

// The points of a trajectory file (columns x, y, pressure, time, found by
// name, each value checked as parse_traj_value does), in file order. An
// empty file or a header without rows gives none.
std::vector<TrajectoryPoint> load_trajectory(const std::string& filename);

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

}  // namespace glyphora::commonio
