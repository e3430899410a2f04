// A smoke test: kills `glyphora autocode` with SIGKILL at random instants
// (crash_points_test.cpp ends it at every disk step). After every kill
// the folder must read with the project's own readers, every pair of the
// index but the last must be whole in all four kinds of file, and a resumed
// run must complete the folder to exactly what an uninterrupted run writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "corpus.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/reader.hpp"
#include "reliability/child_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace dio = glyphora::codedsession;

namespace {

using glyphora::testing::start;
using glyphora::testing::wait_for;

// The folder's files by name, temporary leftovers and the lock file (it holds
// the writer's process id) left out.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!glyphora::files::is_temporary_leftover(name) && name != glyphora::files::folder_lock_file_name)
      out[name] = glyphora::files::read_file(e.path().string());
  }
  return out;
}

// The lines of a table that belong to a (trial, sub-trial) pair.
std::string rows_of(const std::string& table, const std::string& pair_prefix) {
  std::istringstream in(table);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind(pair_prefix, 0) == 0) out += line + "\n";
  return out;
}

}  // namespace

TEST(KillTest, AutocodeSurvivesRandomKills) {
  const int kills = std::getenv("GLYPHORA_KILLS") ? std::atoi(std::getenv("GLYPHORA_KILLS")) : 200;
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 30;
  options.empty_trials = {4, 17};
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  const std::string tool = GLYPHORA_TOOL;
  const std::string reference = dir.file("reference");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(start({tool, "autocode", dir.file("raw"), reference, "--response", "target"})), 0);
  const auto full_run = std::chrono::steady_clock::now() - t0;
  const auto expected = contents(reference);

  std::mt19937 rng(7);
  int survived = 0, cut_mid_run = 0;
  glyphora::diag::Capture quiet;
  for (int k = 0; k < kills; ++k) {
    const std::string coded = dir.file("coded");
    fs::remove_all(coded);
    const pid_t pid = start({tool, "autocode", dir.file("raw"), coded, "--response", "target"});
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count())(rng));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    wait_for(pid);
    if (!fs::exists(coded)) {  // killed before it wrote anything
      ++survived;
      continue;
    }

    // Everything reads with the project's own readers.
    std::vector<long long> ids;
    std::map<glyphora::codedsession::TrialKey, std::vector<glyphora::codedsession::StrokePtr>> strokes;
    try {
      ids = glyphora::codedsession::load_coded_trials_nums(coded);
      strokes = glyphora::codedsession::detail::load_strokes_file(coded);
      for (const auto& row : glyphora::codedsession::detail::load_trials_index(coded)) {
        const std::string traj = coded + "/" + row.get("traj_file_name").to_string();
        if (fs::exists(traj)) glyphora::codedsession::detail::load_traj_points(traj);
      }
      if (fs::exists(coded + "/characters.csv")) {
        auto reader = glyphora::csv::Reader::from_file(coded + "/characters.csv", glyphora::csv::Decoding::strict);
        glyphora::csv::Row row;
        while (reader.next(row)) {
        }
      }
    } catch (const glyphora::Error& e) {
      ADD_FAILURE() << "kill " << k << ": " << e.what();
      continue;
    }
    // Every pair but the last is whole.
    const auto now = contents(coded);
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
      const std::string prefix = std::to_string(ids[i]) + ",1,";
      for (const char* table : {"strokes.csv", "characters.csv"})
        EXPECT_EQ(rows_of(now.count(table) ? now.at(table) : "", prefix), rows_of(expected.at(table), prefix))
            << "kill " << k << " trial " << ids[i] << " " << table;
    }
    if (!ids.empty() && ids.size() < 28) ++cut_mid_run;

    // A resumed run completes the folder exactly.
    EXPECT_EQ(wait_for(start({tool, "autocode", dir.file("raw"), coded, "--response", "target", "--resume"})), 0);
    EXPECT_EQ(contents(coded), expected) << "kill " << k;
    if (::testing::Test::HasFailure()) break;
    ++survived;
  }
  // How many kills land mid-run depends on the machine's load: reported, not
  // required (every step of a run is reached by the crash-point test).
  std::cout << "Survived " << survived << " kills (" << cut_mid_run << " in the middle of the run)\n";
  EXPECT_EQ(survived, kills);
}

// An export ended by Ctrl+C or a kill removes its temporary file; one left
// by an export killed outright (SIGKILL) is removed by the next export to the
// same place, and nothing else beside it is.
TEST(KillTest, AnInterruptedExportLeavesNoTemporaryFileBehind) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 400;
  options.samples_per_trial = 5000;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  const std::string tool = GLYPHORA_TOOL;
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.str()))
      n += glyphora::files::temporary_leftover_of(e.path().filename().string()) == std::string("out.tsv");
    return n;
  };
  for (const int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    const pid_t pid = start({tool, "export", dir.file("raw"), "--table", "samples", "-o", dir.file("out.tsv")});
    // Ended while it writes, once its temporary file is there.
    for (int i = 0; i < 2000 && leftovers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(leftovers(), 1) << "the export ended before it could be interrupted";
    kill(pid, signal_number);
    wait_for(pid);
    EXPECT_EQ(leftovers(), signal_number == SIGKILL ? 1 : 0) << signal_number;
    EXPECT_FALSE(fs::exists(dir.file("out.tsv")));
  }
  dir.write(".other.tsv.tmp-1f", "not ours to remove");
  ASSERT_EQ(wait_for(start({tool, "export", dir.file("raw"), "--table", "trials", "-o", dir.file("out.tsv")})), 0);
  EXPECT_EQ(leftovers(), 0);
  EXPECT_TRUE(fs::exists(dir.file(".other.tsv.tmp-1f")));
}
