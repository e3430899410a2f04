#pragma once
// Small questions to the operating system, kept here so that call sites stay
// free of platform conditionals.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The program's arguments as UTF-8. On Windows they are read again from the
// wide command line: `argv` holds them in the ANSI code page, which loses a
// Hebrew folder name. Elsewhere `argv` as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes the console show UTF-8 output as such (Windows); nothing elsewhere.
void use_utf8_console();

// The user's Documents folder as the Windows shell knows it; absent
// elsewhere, where the desktop's own settings say.
std::optional<std::string> documents_folder();

}  // namespace glyphora::platform
