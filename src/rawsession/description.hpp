#pragma once
// The session description: a JSON file in a raw session folder that says
// what the folder's numbers are in the world, namely the tablet (its size
// and how many output units make a millimetre), the participant, the program
// that wrote it and, for imported sessions, where each trial came from. It
// is written when a session starts (by the recorder and by import), copied
// into a coded folder when coding starts, and optional for reading: a folder
// without it loads as before and has no millimetres. See
// docs/session-description.md.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glyphora::rawsession {

inline constexpr std::string_view description_file_name = "session.json";

struct Participant {
  std::string id, group, age, handedness, note;
  bool operator==(const Participant&) const = default;
};

struct SessionDescription {
  std::string program;  // "glyphora 2.0.0"
  std::string tablet_name;
  std::optional<double> tablet_width_mm, tablet_height_mm;
  std::optional<double> units_per_mm_x, units_per_mm_y;  // output units per millimetre
  std::optional<double> pressure_min, pressure_max;
  // How the recorder took its samples: positions in the device's lines
  // ("device lines") or 2000 across the width ("2000 across"), the tablet's
  // extent in lines, the device's raw pressure range, whether times are the
  // driver's own ("device") or taken on arrival ("arrival"), and the pen
  // columns after the four. Empty or absent where not known (imports, older
  // sessions).
  std::string positions;
  std::optional<double> lines_x, lines_y;
  std::optional<double> device_pressure_min, device_pressure_max;
  std::string time_stamps;
  std::vector<std::string> pen_columns;
  Participant participant;
  std::vector<std::pair<long long, std::string>> sources;  // (trial_id, source file name), for imports
  bool operator==(const SessionDescription&) const = default;
};

std::string description_text(const SessionDescription& description);

// Fails (InvalidValue) naming `path`, and the line and column of bad JSON or
// the field whose value has the wrong type.
SessionDescription parse_description(std::string_view text, const std::string& path);

// Absent when the folder has no description file.
std::optional<SessionDescription> read_description(const std::string& dir);
void write_description(const std::string& dir, const SessionDescription& description);

// Output units per millimetre for lengths: the mean of x and y when both are
// given (a tablet's two axes differ by a rounding at most), either alone
// otherwise; absent when neither is known.
std::optional<double> units_per_mm(const SessionDescription& description);

// The length of a tablet axis in millimetres from the device's axis record:
// its extent in lines, its resolution in lines per unit as a 16.16 fixed
// point number, and its unit (1 inches, 2 centimetres). Absent when the
// record gives no resolution or an unknown unit.
std::optional<double> axis_length_mm(long long min, long long max, unsigned units, std::uint32_t resolution);
// The lines per millimetre of such an axis; absent as above.
std::optional<double> axis_lines_per_mm(unsigned units, std::uint32_t resolution);

}  // namespace glyphora::rawsession
