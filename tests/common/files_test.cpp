#include "common/files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/error.hpp"
#include "support/temp_dir.hpp"

namespace files = glyphora::files;

TEST(Files, ReplaceFileWritesNewContentAndLeavesNoTemporary) {
  glyphora::testing::TempDir dir;
  const std::string path = dir.write("t.csv", "old\n");
  files::replace_file(path, "new\ncontent\n");
  EXPECT_EQ(files::read_file(path), "new\ncontent\n");
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.str())) ++n;
  EXPECT_EQ(n, 1u);
}

TEST(Files, FailedReplaceKeepsTheOldContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  glyphora::testing::TempDir dir;
  const std::string path = dir.write("t.csv", "old\n");
  std::filesystem::permissions(dir.str(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(files::replace_file(path, "new\n"), glyphora::Error);
  std::filesystem::permissions(dir.str(), std::filesystem::perms::owner_all);
  EXPECT_EQ(files::read_file(path), "old\n");
}

TEST(Files, ReplaceIntoMissingFolderFailsNamingTheFile) {
  try {
    files::replace_file("/nonexistent-folder/t.csv", "x");
    FAIL();
  } catch (const glyphora::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot write file /nonexistent-folder/t.csv: ", 0), 0u) << e.what();
  }
}

TEST(Files, AppendAddsToTheEnd) {
  glyphora::testing::TempDir dir;
  const std::string path = dir.file("a.csv");
  files::append_to_file(path, "x,y\n");
  files::append_to_file(path, "1,2\n");
  EXPECT_EQ(files::read_file(path), "x,y\n1,2\n");
}

TEST(Files, PlainFileNamesStayInsideTheirFolder) {
  for (const char* ok : {"trajectory_trial_3_target_17.csv", "a b.csv", "x..y.csv", ".hidden", "\xD7\xA9.csv"})
    EXPECT_TRUE(files::is_plain_file_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x.csv", "sub/x.csv", "/etc/passwd", "..\\x.csv", "C:x.csv", "c:\\x"})
    EXPECT_FALSE(files::is_plain_file_name(bad)) << bad;
}
