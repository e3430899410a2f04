#include "common/platform.hpp"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace glyphora::platform {

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

LocalDateTime local_date_time(std::int64_t microseconds) {
  const auto seconds = static_cast<std::time_t>(microseconds / 1000000 - (microseconds % 1000000 < 0 ? 1 : 0));
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &seconds);
#else
  localtime_r(&seconds, &tm);
#endif
  char date[16], time_of_day[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time_of_day, sizeof time_of_day, "%H:%M:%S", &tm);
  return {date, time_of_day};
}

}  // namespace glyphora::platform
