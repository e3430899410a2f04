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
  auto block = std::make_shared<std::vector<TrajectoryPoint>>(std::move(points));
  std::vector<TrajectoryPointPtr> handles;
  handles.reserve(block->size());
  for (TrajectoryPoint& p : *block) handles.emplace_back(block, &p);
  return handles;
}

namespace {

// Tablet units and seconds stay far below this; beyond it differences and
// sums of squares in the measures would leave the doubles' finite range.
constexpr double max_traj_magnitude = 1e15;

bool in_traj_range(double v) { return v >= -max_traj_magnitude && v <= max_traj_magnitude; }

[[noreturn]] void throw_out_of_range(std::string_view cell, std::string_view name, std::size_t line_num,
                                     std::string_view filename) {
  throw InvalidValue(format("Invalid value in line {:} in {:}: column {:} should be a number from -1e15 to 1e15 but "
                            "its \"{:}\"",
                            line_num, filename, name, text::shown(text::trim(cell))));
}

}  // namespace

double parse_traj_value(const csv::Row& line, std::string_view name, std::size_t line_num,
                        std::string_view filename) {
  const auto cell = line.get(name);
  if (!cell)
    throw InvalidValue(format("Invalid value in line {:} in {:}: column {:} is missing (the row has fewer fields "
                              "than the header)",
                              line_num, filename, name));
  if (auto v = numformat::parse_decimal(text::trim(*cell))) {
    if (!in_traj_range(*v)) throw_out_of_range(*cell, name, line_num, filename);
    return *v;
  }
  throw InvalidValue(
      format("Invalid value in line {:} in {:}: column {:} should be a number but its \"{:}\"", line_num, filename,
             name, text::shown(*cell)));
}

void check_traj_file_name(const std::string& folder, std::string_view name, std::string_view location) {
  if (!files::is_plain_file_name(name))
    throw InvalidValue(format("Invalid parameter traj_file_name {}: expecting a plain file name inside the session "
                              "folder, got \"{}\"",
                              location, text::shown(name)));
  if (const auto why = files::entry_problem(folder, name))
    throw InvalidValue(format("Invalid parameter traj_file_name {}: the trajectory file \"{}\" is refused: {}",
                              location, text::shown(name), *why));
}

std::vector<TrajectoryPoint> load_trajectory(const std::string& filename) {
  if (!files::is_regular_file(filename)) {
    throw Error(format("Trajectory file {} does not exist", filename));
  }
  csv::Reader reader = csv::Reader::from_file(filename, csv::Decoding::strict);
  std::vector<TrajectoryPoint> points;
  if (!reader.has_header()) return points;
  utils::validate_csv_format(filename, reader, {"x", "y", "pressure", "time"});
  // Columns are resolved once; a bad cell goes through parse_traj_value for
  // its message.
  const auto& header = reader.header();
  const std::size_t cols[4] = {*header.index_of("x"), *header.index_of("y"), *header.index_of("pressure"),
                               *header.index_of("time")};
  static constexpr std::string_view names[4] = {"x", "y", "pressure", "time"};
  csv::Row row;
  while (reader.next(row)) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      const auto cell = row.at(cols[i]);
      const auto parsed = cell ? numformat::parse_decimal(text::trim(*cell)) : std::nullopt;
      v[i] = parsed && in_traj_range(*parsed) ? *parsed : parse_traj_value(row, names[i], row.line_num(), filename);
    }
    points.push_back({v[0], v[1], v[2], v[3]});
  }
  return points;
}

}  // namespace glyphora::commonio
