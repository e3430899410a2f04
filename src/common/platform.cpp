/*
 * Gives the rest of the program one interface to services that differ between Windows and POSIX
 * systems. On Windows, text from the wide system calls passes through to_utf8 before it is
 * returned. Elsewhere the arguments are handed on as they came and no documents folder is
 * reported.
 */
#include "common/platform.hpp"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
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
  // Rounds down before 1970 too: -1 microsecond gives second -1, not 0, while -1000000 leaves no
  // remainder and also gives -1.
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

#ifdef _WIN32
namespace {

std::string to_utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminating null, so 1 means an empty text and 0 a failed conversion.
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace
#endif

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    // A count that differs from argc falls through to argv as it was passed.
    if (static_cast<int>(out.size()) == argc) return out;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_console() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
}

std::optional<std::string> documents_folder() {
#ifdef _WIN32
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) out = to_utf8(path);
  // The caller has to free the path even when the lookup fails; a null pointer is accepted.
  CoTaskMemFree(path);
  return out;
#else
  return std::nullopt;
#endif
}

}  // namespace glyphora::platform
