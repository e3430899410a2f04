#include "common/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/error.hpp"
#include "common/folder_lock.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/unprivileged.hpp"
#endif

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

// File modes, users, FIFOs, links and devices: the POSIX file system's.
#ifndef _WIN32

TEST(Files, FailedReplaceKeepsTheOldContent) {
  glyphora::testing::TempDir dir;
  const std::string path = dir.write("t.csv", "old\n");
  glyphora::testing::hand_to_unprivileged_user(dir.str());
  glyphora::testing::as_unprivileged_user([&] {
    std::filesystem::permissions(dir.str(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(files::replace_file(path, "new\n"), glyphora::Error);
    EXPECT_THROW(files::append_to_file(dir.file("new.csv"), "x\n"), glyphora::Error);
    std::filesystem::permissions(dir.str(), std::filesystem::perms::owner_all);
    EXPECT_EQ(files::read_file(path), "old\n");
  });
}

TEST(Files, ReplaceKeepsTheFilesMode) {
  glyphora::testing::TempDir dir;
  for (const mode_t mode : {0600, 0640, 0444}) {
    const std::string path = dir.write("t.csv", "old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    files::replace_file(path, "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(files::read_file(path), "new\n");
    std::filesystem::remove(path);
  }
}

TEST(Files, OnlyRegularFilesInsideTheFolderAreEntriesToRead) {
  namespace fs = std::filesystem;
  glyphora::testing::TempDir outer;
  const std::string dir = outer.file("session");
  fs::create_directories(dir + "/sub");
  outer.write("session/t.csv", "x\n");
  outer.write("secret.csv", "x\n");
  ASSERT_EQ(::mkfifo((dir + "/fifo.csv").c_str(), 0600), 0);
  fs::create_symlink("t.csv", dir + "/inside.csv");
  fs::create_symlink("../secret.csv", dir + "/out.csv");
  fs::create_symlink("/dev/null", dir + "/device.csv");
  fs::create_symlink("fifo.csv", dir + "/to-fifo.csv");
  fs::create_symlink("gone.csv", dir + "/dangling.csv");
  const std::string secret = fs::canonical(outer.file("secret.csv")).string();
  const std::string fifo = fs::canonical(dir + "/fifo.csv").string();
  const std::pair<const char*, std::string> cases[] = {
      {"t.csv", ""},
      {"inside.csv", ""},
      {"missing.csv", ""},   // reported by the reader as missing
      {"dangling.csv", ""},  // likewise
      {"fifo.csv", "it is a FIFO, not a file"},
      {"sub", "it is a folder, not a file"},
      {"out.csv", "it is a link to " + secret + ", outside the folder"},
      {"device.csv", "it is a link to /dev/null, outside the folder"},
      {"to-fifo.csv", "it is a link to " + fifo + ", which is a FIFO"},
  };
  for (const auto& [name, problem] : cases)
    EXPECT_EQ(files::entry_problem(dir, name).value_or(""), problem) << name;
}

// An output the user names is replaced only when it is a regular file (or a
// link to one, whose target is replaced); anything else is written through.
TEST(Files, WriteOutputReplacesRegularFilesAndWritesThroughEverythingElse) {
  namespace fs = std::filesystem;
  glyphora::testing::TempDir dir;
  // A regular file: replaced whole, as a new file.
  const std::string plain = dir.write("plain.txt", "old, and longer than the new");
  struct stat before {};
  ASSERT_EQ(::stat(plain.c_str(), &before), 0);
  files::write_output(plain, "new");
  struct stat after {};
  ASSERT_EQ(::stat(plain.c_str(), &after), 0);
  EXPECT_EQ(dir.read("plain.txt"), "new");
  EXPECT_NE(before.st_ino, after.st_ino);
  // A link to a regular file: the target gets the content, the link stays.
  const std::string target = dir.write("target.txt", "old");
  ASSERT_TRUE(glyphora::testing::make_symlink(target, dir.file("link.txt")));
  files::write_output(dir.file("link.txt"), "through the link");
  EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("target.txt"), "through the link");
  // A FIFO, directly and through a link: its reader gets the bytes, and it
  // stays a FIFO.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(glyphora::testing::make_symlink(fifo, dir.file("pipe-link")));
  for (const std::string& path : {fifo, dir.file("pipe-link")}) {
    std::string received;
    std::thread reader([&] { received = files::read_file(fifo); });
    files::write_output(path, "to the reader");
    reader.join();
    EXPECT_EQ(received, "to the reader") << path;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // A device that refuses the write (a "full" device, made here): the
  // failure is reported and the node is left as it was.
  const std::string full = dir.file("full");
  // (A folder on a file system mounted without devices cannot open it.)
  const auto opens = [&] {
    const int fd = ::open(full.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  if (::geteuid() == 0 && ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 && opens()) {
    try {
      files::write_output(full, "never fits");
      ADD_FAILURE() << "a write to a full device passed";
    } catch (const glyphora::Error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + full + ": No space left on device");
    }
    EXPECT_TRUE(fs::is_character_file(full));
  }
  // A folder is no output.
  EXPECT_THROW(files::write_output(dir.str(), "x"), glyphora::Error);
}

// A lock file that another user left does not shut everyone else out: it
// can still be locked, and when it cannot even be read the message names it.
TEST(FolderLock, ALockFileOfAnotherUserIsLockedOrNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  glyphora::testing::TempDir dir;
  const std::string lock_file = dir.write(".glyphora.lock", "123\n");
  std::filesystem::permissions(dir.str(), std::filesystem::perms::all);
  ::chmod(lock_file.c_str(), 0644);
  glyphora::testing::as_unprivileged_user([&] { EXPECT_NO_THROW(files::FolderLock lock(dir.str())); });
  ::chmod(lock_file.c_str(), 0600);
  glyphora::testing::as_unprivileged_user([&] {
    try {
      files::FolderLock lock(dir.str());
      ADD_FAILURE() << "locked a lock file it cannot open";
    } catch (const glyphora::Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot lock the folder " + dir.str() + ": its lock file " + lock_file +
                    " cannot be opened (Permission denied). It was left by another user; once no program of theirs "
                    "writes the folder, remove the file or let them remove it");
    }
  });
}

#endif  // _WIN32
