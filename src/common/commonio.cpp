#include "common/commonio.hpp"

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::commonio {

std::vector<TrajectoryPointPtr> share_points(std::vector<TrajectoryPoint> points) {
  auto block = std::make_shared<const std::vector<TrajectoryPoint>>(std::move(points));
  std::vector<TrajectoryPointPtr> handles;
  handles.reserve(block->size());
  for (const TrajectoryPoint& p : *block) handles.emplace_back(block, &p);
  return handles;
}

double parse_traj_value(const csv::Row& line, std::string_view name, std::size_t line_num,
                        std::string_view filename) {
  const auto cell = line.get(name);
  if (!cell)
    throw InvalidValue(format("Invalid value in line {:} in {:}: column {:} is missing (the row has fewer fields "
                              "than the header)",
                              line_num, filename, name));
  if (auto v = numformat::parse_decimal(text::trim(*cell))) return *v;
  throw InvalidValue(
      format("Invalid value in line {:} in {:}: column {:} should be a number but its \"{:}\"", line_num, filename,
             name, *cell));
}

std::vector<TrajectoryPoint> load_trajectory(const std::string& filename) {
  if (!files::is_regular_file(filename)) {
    throw Error(format("Trajectory file {} does not exist", filename));
  }
  csv::Reader reader = csv::Reader::from_file(filename, csv::Decoding::strict);
  std::vector<TrajectoryPoint> points;
  if (!reader.has_header()) return points;
  utils::validate_csv_format(filename, reader, {"x", "y", "pressure", "time"});
  csv::Row row;
  while (reader.next(row)) {
    const std::size_t n = row.line_num();
    TrajectoryPoint p;
    p.x = parse_traj_value(row, "x", n, filename);
    p.y = parse_traj_value(row, "y", n, filename);
    p.z = parse_traj_value(row, "pressure", n, filename);
    p.t = parse_traj_value(row, "time", n, filename);
    points.push_back(p);
  }
  return points;
}

}  // namespace glyphora::commonio
