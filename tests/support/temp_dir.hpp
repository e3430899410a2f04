#pragma once
// A fresh folder per test, removed afterwards, with helpers to write fixture
// files byte for byte.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "common/files.hpp"

namespace glyphora::testing {

// Makes a symbolic link, or says that this system will not (Windows
// without the privilege, Wine): tests of links skip there.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("glyphora-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // UTF-8, as the code takes paths (a narrow path is in the code page on
  // Windows, where a Hebrew fixture name does not fit).
  std::string str() const { return files::utf8_of(path_); }
  std::string file(std::string_view name) const { return files::utf8_of(path_ / files::fs_path(name)); }

  // Writes the bytes exactly as given (no line-end translation).
  std::string write(std::string_view name, std::string_view content) const {
    const std::string p = file(name);
    std::filesystem::create_directories(files::fs_path(p).parent_path());
    std::ofstream out(files::fs_path(p), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
  }

  std::string read(std::string_view name) const {
    std::ifstream in(files::fs_path(file(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace glyphora::testing
