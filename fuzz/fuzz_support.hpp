#pragma once
// Shared by the fuzz targets: the input becomes a file in a per-process
// folder, the reader runs on it, and only the project's own error may come
// out; anything else escapes and libFuzzer reports it.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.hpp"

namespace glyphora::fuzz {

inline const std::string& folder() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("glyphora-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

inline std::string write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

template <class F>
void expect_loads_or_fails(F&& f) {
  try {
    f();
  } catch (const glyphora::Error& e) {
    // A failure must say what is wrong.
    if (std::string(e.what()).empty()) __builtin_trap();
  }
}

}  // namespace glyphora::fuzz
