// A smoke test: kills a recording session (the real window, driven through
// the stand-in tablet) with SIGKILL at random instants, and continues it
// after every kill.
// After each kill every file of the results folder must read with the coding
// side's readers, every indexed trial must have all its samples, and every
// index row written before must still be there unchanged.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/trajectory.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "rawsession/reader.hpp"
#include "reliability/child_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using glyphora::testing::start;
using glyphora::testing::wait_for;

// The index rows (lines after the header).
std::vector<std::string> index_lines(const std::string& results) {
  std::vector<std::string> lines;
  if (!fs::exists(results + "/trials.csv")) return lines;
  std::istringstream in(glyphora::files::read_file(results + "/trials.csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(RecorderKillTest, ARecordingSessionSurvivesRandomKillsAndContinues) {
  const int kills = std::getenv("GLYPHORA_RECORDER_KILLS") ? std::atoi(std::getenv("GLYPHORA_RECORDER_KILLS")) : 40;
  glyphora::testing::TempDir dir;
  const std::string targets = dir.write("targets.csv", "target_id,target\n1,cat\n2,dog\n3,sun\n4,sea\n5,map\n");
  const std::string results = dir.file("results");
  fs::create_directories(results);
  const std::string loop = GLYPHORA_RECORD_LOOP;

  std::mt19937 rng(11);
  std::set<std::string> rows_so_far;
  int cut_mid_session = 0;
  for (int k = 0; k < kills; ++k) {
    const pid_t pid = start({loop, targets, results, "0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(rng)));
    kill(pid, SIGKILL);
    wait_for(pid);

    try {
      // Every trajectory file reads, also that of the trial cut short.
      for (const auto& e : fs::directory_iterator(results)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("trajectory_", 0) == 0) glyphora::trajectory::load_trajectory(e.path().string());
      }
      // Every indexed trial has all its samples.
      if (fs::exists(results + "/trials.csv")) {
        const auto session = glyphora::rawsession::load_session(results);
        for (const auto& trial : session.trials())
          EXPECT_EQ(trial->n_traj_points(), 22u) << "kill " << k << " trial " << trial->trial_id;
        EXPECT_TRUE(session.empty_trial_ids.empty()) << "kill " << k;
      }
    } catch (const glyphora::Error& e) {
      ADD_FAILURE() << "kill " << k << ": " << e.what();
    }
    // Nothing written before is lost or changed.
    const auto lines = index_lines(results);
    const std::set<std::string> now(lines.begin(), lines.end());
    for (const auto& row : rows_so_far) EXPECT_TRUE(now.count(row)) << "kill " << k << " lost " << row;
    if (now.size() > rows_so_far.size()) ++cut_mid_session;
    rows_so_far = now;
    if (::testing::Test::HasFailure()) break;
  }

  // A last continuation records two trials and quits normally.
  ASSERT_EQ(wait_for(start({loop, targets, results, "2"})), 0);
  const auto lines = index_lines(results);
  EXPECT_EQ(lines.size(), rows_so_far.size() + 2);
  std::set<long long> ids;
  for (const auto& line : lines) ids.insert(std::stoll(line.substr(0, line.find(','))));
  EXPECT_EQ(ids.size(), lines.size()) << "trial numbers repeat";
  const auto session = glyphora::rawsession::load_session(results);
  EXPECT_EQ(session.trials().size(), lines.size());
  // How many kills fell between saves depends on the machine's load:
  // reported, not required (recorder_crash_points_test.cpp reaches every step).
  std::cout << "Survived " << kills << " kills; the index grew between " << cut_mid_session << " of them, to "
            << lines.size() << " trials\n";
}
