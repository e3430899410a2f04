// What differs per platform, tested the same way on each (CI runs this
// suite on Linux and, built for Windows, under Wine): folders whose names
// hold Hebrew letters and spaces, the platform's line end in every table
// written, the folder lock, replacing a file, and the user's Documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "common/platform.hpp"
#include "common/utils.hpp"
#include "codedsession/reader.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace files = glyphora::files;
using glyphora::testing::TempDir;

namespace {

using Result = glyphora::testing::CliResult;
const auto run = glyphora::testing::run_cli;

// Every line ends with the platform's line end, and there is no other.
void expect_platform_line_ends(const std::string& path) {
  const std::string text = files::read_file(path);
  const std::string& nl = glyphora::utils::newline();
  ASSERT_FALSE(text.empty()) << path;
  std::size_t lines = 0, breaks = 0;
  for (std::size_t at = text.find(nl); at != std::string::npos; at = text.find(nl, at + nl.size())) ++lines;
  for (const char c : text) breaks += c == '\n';
  EXPECT_EQ(lines, breaks) << path;
  EXPECT_EQ(text.find('\r') == std::string::npos, nl == "\n") << path;
  EXPECT_TRUE(text.ends_with(nl)) << path;
}

}  // namespace

TEST(Platform, ASessionUnderHebrewNamesWithSpacesIsCodedAndReadBack) {
  TempDir dir;
  const std::string lesson = files::join(dir.str(), "שיעור א");
  const std::string raw = files::join(lesson, "raw session");
  const std::string coded = files::join(lesson, "coded מקודד");
  const std::string table = files::join(lesson, "תווים.csv");
  fs::create_directories(files::fs_path(lesson));
  fs::copy(files::fs_path(GLYPHORA_SOURCE_DIR "/examples/raw_session"), files::fs_path(raw));

  const Result validate = run({"validate-raw", raw});
  ASSERT_EQ(validate.code, 0) << validate.err;
  EXPECT_NE(validate.out.find("Trials: 11\n"), std::string::npos) << validate.out;
  const Result autocode = run({"autocode", raw, coded, "--response", "target"});
  ASSERT_EQ(autocode.code, 0) << autocode.err;
  const Result characters = run({"characters", coded, "-o", table});
  ASSERT_EQ(characters.code, 0) << characters.err;

  const auto ds = glyphora::codedsession::load_experiment(coded);
  EXPECT_EQ(ds.trials().size(), 11u);
  EXPECT_EQ(ds.n_traj_points(), 3241u);
  std::size_t written = 0;
  for (const auto& e : fs::directory_iterator(files::fs_path(coded))) {
    const std::string name = files::utf8_of(e.path().filename());
    if (name == files::folder_lock_file_name) continue;
    expect_platform_line_ends(files::utf8_of(e.path()));
    ++written;
  }
  EXPECT_EQ(written, 3u + 11u);  // trials, strokes and characters tables and 11 trajectories
  expect_platform_line_ends(table);
  // One row per character, as in the folder's own table.
  const auto rows = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_EQ(rows(files::read_file(table)), 50);
  EXPECT_EQ(rows(files::read_file(files::join(coded, "characters.csv"))), 50);
}

TEST(Platform, TheFolderLockAndReplacingAFileUnderAHebrewName) {
  TempDir dir;
  const std::string folder = files::join(dir.str(), "נתונים גולמיים");
  fs::create_directories(files::fs_path(folder));
  {
    const files::FolderLock lock(folder);
    EXPECT_THROW(files::FolderLock second(folder), files::FolderBusy);
  }
  const files::FolderLock again(folder);  // released with its holder

  const std::string path = files::join(folder, "ניסוי.csv");
  files::replace_file(path, "one\n");
  files::replace_file(path, "two\n");
  EXPECT_EQ(files::read_file(path), "two\n");
  files::append_to_file(path, "three\n");
  EXPECT_EQ(files::read_file(path), "two\nthree\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(files::fs_path(folder))) names.push_back(files::utf8_of(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(files::folder_lock_file_name), "ניסוי.csv"}));
}

TEST(Platform, TheUsersDocumentsFolder) {
  const auto documents = glyphora::platform::documents_folder();
  if (glyphora::utils::is_windows()) {
    ASSERT_TRUE(documents.has_value());
    EXPECT_TRUE(files::is_directory(*documents)) << *documents;
  } else {
    EXPECT_FALSE(documents.has_value());
  }
}
