#include "common/commonio.hpp"

#include <algorithm>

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

namespace {

// The points of a file in the form the recorder writes (plain ASCII, no
// quotes, numbers without blanks, every row long enough): one pass over the
// bytes, no cell copied. Absent for anything else, which the general reader
// then reads, accepts or refuses with its message.
std::optional<std::vector<TrajectoryPoint>> parse_plain_trajectory(std::string_view bytes) {
  for (const char c : bytes)
    if (c == '"' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // Splits the line at p into fields; moves p past its line end. False for a
  // lone CR, which the general reader treats as a line end of its own.
  std::vector<std::string_view> fields;
  auto next_line = [&]() {
    fields.clear();
    const char* start = p;
    for (;;) {
      if (p == end || *p == '\n' || *p == '\r' || *p == ',') {
        fields.emplace_back(start, static_cast<std::size_t>(p - start));
        if (p != end && *p == ',') {
          start = ++p;
          continue;
        }
        if (p != end && *p == '\r') {
          if (p + 1 == end || p[1] != '\n') return false;
          ++p;
        }
        if (p != end) ++p;
        return true;
      }
      ++p;
    }
  };
  std::vector<TrajectoryPoint> points;
  if (bytes.empty()) return points;
  if (!next_line()) return std::nullopt;
  std::size_t cols[4];
  static constexpr std::string_view names[4] = {"x", "y", "pressure", "time"};
  for (int i = 0; i < 4; ++i) {
    std::size_t found = 0, at = 0;
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (fields[f] == names[i]) ++found, at = f;
    if (found != 1) return std::nullopt;
    cols[i] = at;
  }
  for (std::size_t f = 0; f < fields.size(); ++f)
    for (std::size_t g = 0; g < f; ++g)
      if (!fields[f].empty() && fields[f] == fields[g]) return std::nullopt;
  const std::size_t needed = std::max({cols[0], cols[1], cols[2], cols[3]}) + 1;
  points.reserve(static_cast<std::size_t>(std::count(p, end, '\n')));
  while (p != end) {
    if (!next_line()) return std::nullopt;
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    if (fields.size() < needed) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      const auto parsed = numformat::parse_decimal(fields[cols[i]]);
      if (!parsed || !in_traj_range(*parsed)) return std::nullopt;
      v[i] = *parsed;
    }
    points.push_back({v[0], v[1], v[2], v[3]});
  }
  return points;
}

}  // namespace

std::vector<TrajectoryPoint> load_trajectory(const std::string& filename) {
  if (!files::is_regular_file(filename)) {
    throw Error(format("Trajectory file {} does not exist", filename));
  }
  std::string bytes = files::read_file(filename);
  if (auto plain = parse_plain_trajectory(bytes)) return std::move(*plain);
  csv::Reader reader = csv::Reader::from_bytes(std::move(bytes), filename, csv::Decoding::strict);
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
