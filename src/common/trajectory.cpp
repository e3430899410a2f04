#include "common/trajectory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::trajectory {

namespace {

// Tablet units and seconds stay far below this; beyond it differences and
// sums of squares in the measures would leave the doubles' finite range.
constexpr double max_traj_magnitude = 1e15;

[[noreturn]] void throw_out_of_range(std::string_view cell, std::string_view name, std::size_t line_num,
                                     std::string_view filename) {
  throw InvalidValue(
      format("Invalid value in line {:} in {:}: column {:} should be a number from -1e15 to 1e15 but "
             "its \"{:}\"",
             line_num, filename, name, text::shown(text::trim(cell))));
}

}  // namespace

bool in_traj_range(double v) { return v >= -max_traj_magnitude && v <= max_traj_magnitude; }

double parse_traj_value(const csv::Row& line, std::string_view name, std::size_t line_num, std::string_view filename) {
  const auto cell = line.get(name);
  if (!cell)
    throw InvalidValue(
        format("Invalid value in line {:} in {:}: column {:} is missing (the row has fewer fields "
               "than the header)",
               line_num, filename, name));
  if (auto v = numformat::parse_decimal(text::trim(*cell))) {
    if (!in_traj_range(*v)) throw_out_of_range(*cell, name, line_num, filename);
    return *v;
  }
  throw InvalidValue(format("Invalid value in line {:} in {:}: column {:} should be a number but its \"{:}\"", line_num,
                            filename, name, text::shown(*cell)));
}

void check_traj_file_name(const std::string& folder, std::string_view name, std::string_view location) {
  if (!files::is_plain_file_name(name))
    throw InvalidValue(
        format("Invalid parameter traj_file_name {}: expecting a plain file name inside the session "
               "folder, got \"{}\"",
               location, text::shown(name)));
  if (const auto why = files::entry_problem(folder, name))
    throw InvalidValue(format("Invalid parameter traj_file_name {}: the trajectory file \"{}\" is refused: {}",
                              location, text::shown(name), *why));
}

namespace {

// The number that starts at p when it is a plain decimal of at most 15
// significant digits and 22 decimals, computed exactly as the general parser
// does for such text; p is left at the field's end. False otherwise (p then
// anywhere in the field).
bool parse_plain_number(const char*& p, const char* end, double& out) {
  static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false, any = false;
  for (; p != end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      any = true;
      if (digits > 0 || c != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      decimals += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c == ',' || c == '\n' || c == '\r') {
      break;
    } else {
      return false;
    }
  }
  if (!any || digits > 15 || decimals > 22) return false;
  double v = static_cast<double>(mantissa);
  if (decimals > 0) v /= pow10[decimals];
  out = negative ? -v : v;
  return true;
}

// Eight bytes at a time: a byte with its high bit set, or a byte equal to '"'
// (found as a zero byte of the word xor '"' in every byte).
bool has_quote_or_non_ascii(std::string_view bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL, quotes = 0x2222222222222222ULL;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    const std::uint64_t q = w ^ quotes;
    if (((w | ((q - ones) & ~q)) & highs) != 0) return true;
  }
  for (; i < bytes.size(); ++i)
    if (bytes[i] == '"' || static_cast<unsigned char>(bytes[i]) >= 0x80) return true;
  return false;
}

const char* field_end(const char* p, const char* end) {
  while (p != end && *p != ',' && *p != '\n' && *p != '\r') ++p;
  return p;
}

// The points of a file in the form the recorder writes (plain ASCII, no
// quotes, numbers without blanks, every row long enough), in one pass over
// the bytes with no cell copied. Absent for anything else, which the general
// reader then reads, accepts or refuses with its message.
// What each column of the header up to the last needed one holds: x, y,
// pressure, time (0 to 3), a pen column (4 and up, in `pen`'s order) or
// nothing of ours (-1). Absent where the plain reader cannot take the file.
// `p` is left at the first row.
std::optional<std::vector<int>> column_roles(const char*& p, const char* end, PenColumns* pen) {
  // The header, split at its commas.
  std::vector<std::string_view> names;
  for (;;) {
    const char* f = field_end(p, end);
    names.emplace_back(p, static_cast<std::size_t>(f - p));
    p = f;
    if (p == end || *p != ',') break;
    ++p;
  }
  if (p != end && *p == '\r' && (p + 1 == end || p[1] != '\n')) return std::nullopt;
  if (p != end) p += *p == '\r' ? 2 : 1;
  for (std::size_t f = 0; f < names.size(); ++f)
    for (std::size_t g = 0; g < f; ++g)
      if (!names[f].empty() && names[f] == names[g]) return std::nullopt;
  // What each column up to the last needed one holds: x, y, pressure, time
  // (0 to 3) or nothing of ours (-1).
  static constexpr std::string_view wanted[4] = {"x", "y", "pressure", "time"};
  std::vector<int> role;
  for (int i = 0; i < 4; ++i) {
    const auto it = std::find(names.begin(), names.end(), wanted[i]);
    if (it == names.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(it - names.begin());
    if (role.size() <= at) role.resize(at + 1, -1);
    role[at] = i;
  }
  // Pen columns, when asked for: roles 4 and up, in the file's order.
  if (pen) {
    *pen = {};
    for (std::size_t at = 0; at < names.size(); ++at)
      if (std::find(pen_column_names().begin(), pen_column_names().end(), names[at]) != pen_column_names().end()) {
        if (role.size() <= at) role.resize(at + 1, -1);
        role[at] = static_cast<int>(4 + pen->names.size());
        pen->names.emplace_back(names[at]);
      }
    pen->values.resize(pen->names.size());
  }
  return role;
}

std::optional<std::vector<TrajectoryPoint>> parse_plain_trajectory(std::string_view bytes, PenColumns* pen) {
  if (has_quote_or_non_ascii(bytes)) return std::nullopt;
  std::vector<TrajectoryPoint> points;
  if (bytes.empty()) return points;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const auto roles = column_roles(p, end, pen);
  if (!roles) return std::nullopt;
  const std::vector<int>& role = *roles;
  std::vector<double> pen_values(pen ? pen->names.size() : 0);
  points.reserve(static_cast<std::size_t>(std::count(p, end, '\n')));
  while (p != end) {
    if (*p == '\n') {  // a blank line
      ++p;
      continue;
    }
    if (*p == '\r') {
      if (p + 1 == end || p[1] != '\n') return std::nullopt;
      p += 2;
      continue;
    }
    double v[4];
    for (std::size_t c = 0; c < role.size(); ++c) {
      if (c > 0) {
        if (p == end || *p != ',') return std::nullopt;  // a short row
        ++p;
      }
      if (role[c] < 0) {
        p = field_end(p, end);
        continue;
      }
      const char* start = p;
      double& value = role[c] < 4 ? v[role[c]] : pen_values[static_cast<std::size_t>(role[c] - 4)];
      if (role[c] >= 4 && (p == end || *p == ',' || *p == '\n' || *p == '\r')) {
        value = std::numeric_limits<double>::quiet_NaN();  // an empty pen cell: missing
        continue;
      }
      if (!parse_plain_number(p, end, value)) {
        p = field_end(start, end);
        const auto parsed = numformat::parse_decimal(std::string_view(start, static_cast<std::size_t>(p - start)));
        if (!parsed) return std::nullopt;
        value = *parsed;
      }
      if (!in_traj_range(value)) return std::nullopt;
    }
    while (p != end && *p != '\n' && *p != '\r') ++p;  // columns after ours
    if (p != end) {
      if (*p == '\r' && (p + 1 == end || p[1] != '\n')) return std::nullopt;
      p += *p == '\r' ? 2 : 1;
    }
    points.push_back({v[0], v[1], v[2], v[3]});
    for (std::size_t c = 0; c < pen_values.size(); ++c) pen->values[c].push_back(pen_values[c]);
  }
  return points;
}

}  // namespace

const std::vector<std::string>& pen_column_names() {
  static const std::vector<std::string> names = {"azimuth", "altitude", "buttons"};
  return names;
}

std::vector<TrajectoryPoint> load_trajectory(const std::string& filename, PenColumns* pen) {
  if (!files::is_regular_file(filename)) {
    throw Error(format("Trajectory file {} does not exist", filename));
  }
  std::string bytes = files::read_file(filename);
  if (auto plain = parse_plain_trajectory(bytes, pen)) return std::move(*plain);
  if (pen) *pen = {};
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
  std::vector<std::size_t> pen_cols;
  if (pen) {
    for (std::size_t at = 0; at < header.names().size(); ++at)
      if (std::find(pen_column_names().begin(), pen_column_names().end(), header.names()[at]) !=
          pen_column_names().end()) {
        pen->names.push_back(header.names()[at]);
        pen_cols.push_back(at);
      }
    pen->values.resize(pen->names.size());
  }
  csv::Row row;
  while (reader.next(row)) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      const auto cell = row.at(cols[i]);
      const auto parsed = cell ? numformat::parse_decimal(text::trim(*cell)) : std::nullopt;
      v[i] = parsed && in_traj_range(*parsed) ? *parsed : parse_traj_value(row, names[i], row.line_num(), filename);
    }
    points.push_back({v[0], v[1], v[2], v[3]});
    for (std::size_t c = 0; c < pen_cols.size(); ++c) {
      const auto cell = row.at(pen_cols[c]);
      pen->values[c].push_back(cell && text::trim(*cell).empty()
                                   ? std::numeric_limits<double>::quiet_NaN()
                                   : parse_traj_value(row, pen->names[c], row.line_num(), filename));
    }
  }
  return points;
}

}  // namespace glyphora::trajectory
