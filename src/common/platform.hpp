#pragma once
// Small questions to the operating system, kept here so that call sites stay
// free of platform conditionals.

#include <cstdint>
#include <string>

namespace glyphora::platform {

// Whether standard error is an interactive terminal (progress bars are shown
// only then).
bool stderr_is_terminal();

// The local calendar date and time of day of an instant (microseconds since
// the epoch), as "YYYY-MM-DD" and "HH:MM:SS".
struct LocalDateTime {
  std::string date;
  std::string time_of_day;
};
LocalDateTime local_date_time(std::int64_t microseconds);

}  // namespace glyphora::platform
