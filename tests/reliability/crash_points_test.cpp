// Every change a save makes reaches the disk in steps (writes, syncs,
// renames, truncations, removals). `glyphora autocode` is made to fail at
// each step of a run in turn, and to end the process there: every time the
// failure is reported, and a resumed run completes the folder to exactly
// what an uninterrupted run writes. Unlike the random kills, every point of
// the run is reached, whatever the machine's load.

#include <gtest/gtest.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "cli.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "corpus.hpp"
#include "reliability/disk_steps.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace files = glyphora::files;
using namespace glyphora::testing;

namespace {

// The folder's files by name, our temporary leftovers and the lock file (it
// holds the writer's process id) left out.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!files::is_temporary_leftover(name) && name != files::folder_lock_file_name)
      out[name] = files::read_file(e.path().string());
  }
  return out;
}

int autocode(const std::string& raw, const std::string& coded, bool resume) {
  // Groups of three: a group made durable, then the last one at the end.
  std::vector<const char*> argv = {"glyphora", "autocode",  raw.c_str(),     coded.c_str(),
                                   "--response", "target", "--flush-every", "3"};
  if (resume) argv.push_back("--resume");
  std::ostringstream out, err;
  return glyphora::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
}

}  // namespace

TEST(CrashPoints, AutocodeRecoversFromAFailureOrAnEndAtEveryDiskStep) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 4;
  options.samples_per_trial = 60;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  ASSERT_EQ(autocode(dir.file("raw"), dir.file("clean"), false), 0);
  const auto expected = contents(dir.file("clean"));

  const std::size_t steps = count_disk_steps([&] { EXPECT_EQ(autocode(dir.file("raw"), dir.file("counted"), false), 0); });
  ASSERT_GT(steps, 20u);

  for (std::size_t n = 1; n <= steps; ++n) {
    // The n-th step fails as a failing disk would: the run says so.
    const std::string failed = dir.file("failed-" + std::to_string(n));
    EXPECT_EQ(fail_disk_step(n, [&] { return autocode(dir.file("raw"), failed, false); }), 1) << "step " << n;
    ASSERT_EQ(autocode(dir.file("raw"), failed, true), 0) << "step " << n;
    EXPECT_EQ(contents(failed), expected) << "failed at step " << n;

    // The process ends at the n-th step, before it happens.
    const std::string ended = dir.file("ended-" + std::to_string(n));
    EXPECT_TRUE(ends_at_disk_step(n, [&] { autocode(dir.file("raw"), ended, false); })) << "step " << n;
    ASSERT_EQ(autocode(dir.file("raw"), ended, true), 0) << "step " << n;
    EXPECT_EQ(contents(ended), expected) << "ended at step " << n;
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "Recovered from a failure and from an end at each of " << steps << " disk steps\n";
}
