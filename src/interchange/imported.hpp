#pragma once
// Trials read from other recorders' files, before they become a raw session
// folder, and the options every reader shares.

#include <optional>
#include <string>
#include <vector>

#include "common/trajectory.hpp"
#include "rawsession/writer.hpp"

namespace glyphora::interchange {

// One pen sample as a raw trajectory row holds it, the type every trial
// holds: tablet units (x, y), pressure (z, 0 in the air), seconds from the
// trial's start (t).
using Sample = trajectory::TrajectoryPoint;

// What a trial's file says about it; absent fields are filled in when the
// folder is written (the target from a targets file or the file's name).
struct ImportedTrial {
  std::string source;  // the file (and group) it came from, for messages
  std::optional<std::string> target, target_id, rc, time_in_session, date, time_in_day, sound_file_length;
  std::vector<Sample> samples;
  // Pen columns of the samples (rawsession::pen_columns()), where the file
  // gives them.
  trajectory::PenColumns pen;
  std::size_t unknown_points = 0;  // points left out: a position or time marked unknown
};

struct ReadOptions {
  std::optional<double> sampling_rate;     // samples per second, for files without times
  std::optional<double> lines_per_mm;      // tablet resolution, for positions in lengths
};

// Values beyond this would be refused by the raw session reader.
inline constexpr double max_value = rawsession::max_sample_value;

// The largest input file that import reads: documented in the README.
inline constexpr unsigned long long max_input_bytes = 4ULL << 30;

}  // namespace glyphora::interchange
