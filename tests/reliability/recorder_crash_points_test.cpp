// The recording session's saves reach the disk in steps (each sample's
// append and flush, the index, the remaining targets). A session is made to
// fail at each step of a run in turn, and to end the process there; every
// time, the folder reads with the coding side's reader, no index row written
// before is lost or changed, and a continued session records its trials
// whole beside them. Unlike the random kills, every step is reached.

#include <gtest/gtest.h>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "rawsession/format.hpp"
#include "rawsession/reader.hpp"
#include "recording/session.hpp"
#include "reliability/disk_steps.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace files = glyphora::files;
namespace rec = glyphora::recording;
using namespace glyphora::testing;

namespace {

constexpr int samples_per_trial = 4;

// Starts a session in the folder (or continues the one it holds) and
// records `trials` trials of four samples (the last in the air), coded OK
// and as an error in turn.
// Every call runs as the window runs it: what fails is shown (counted here)
// and the session goes on. Returns how many problems there were.
int record(const std::string& folder, int trials) {
  int problems = 0;
  auto guarded = [&](auto&& call) {
    try {
      call();
    } catch (const std::exception&) {
      ++problems;
    }
  };
  rec::Session s;
  s.set_problem_handler([&](const rec::FileAccessError&) { ++problems; });
  s.disable_sounds();
  std::vector<rec::Target> targets;  // more than any run here records
  for (int i = 1; i <= 10; ++i) targets.emplace_back(std::to_string(i), "word" + std::to_string(i));
  s.set_targets(std::move(targets), "targets.csv", false);
  s.set_results_folder(folder);
  if (files::is_regular_file(files::join(folder, glyphora::rawsession::trials_csv_filename))) s.restore_from_index();
  s.begin();
  s.first_target();
  for (int t = 0; t < trials; ++t) {
    guarded([&] { s.start_trial(); });
    const long long base = 10 + s.next_trial_id() * 30;
    for (int i = 0; i < samples_per_trial; ++i)
      guarded([&] { s.record_sample(base + i, 500 + i, i + 1 < samples_per_trial ? 900 : 0); });
    guarded([&] { s.next(t % 2 == 0 ? "OK" : "Motor", 180); });
  }
  return problems;
}

std::vector<std::string> index_rows(const std::string& folder) {
  std::vector<std::string> rows;
  const std::string path = files::join(folder, glyphora::rawsession::trials_csv_filename);
  if (!files::is_regular_file(path)) return rows;
  std::istringstream in(files::read_file(path));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

// What every run leaves, whatever step it stopped at.
void expect_sound(const std::string& folder, const std::vector<std::string>& rows_before, const std::string& what) {
  const auto rows = index_rows(folder);
  for (std::size_t i = 0; i < rows_before.size(); ++i)
    EXPECT_TRUE(i < rows.size() && rows[i] == rows_before[i]) << what << ": row " << i + 1 << " changed or lost";
  // A continued session records two trials whole beside whatever was left.
  EXPECT_EQ(record(folder, 2), 0) << what;
  const auto after = index_rows(folder);
  ASSERT_EQ(after.size(), rows.size() + 2) << what;
  std::set<std::string> ids;
  for (const auto& row : after) ids.insert(row.substr(0, row.find(',')));
  EXPECT_EQ(ids.size(), after.size()) << what << ": trial numbers repeat";
  try {
    const auto session = glyphora::rawsession::load_session(folder);
    ASSERT_EQ(session.trials().size(), after.size()) << what;
    for (std::size_t i = rows.size(); i < after.size(); ++i)
      EXPECT_EQ(session.trials()[i]->n_traj_points(), static_cast<std::size_t>(samples_per_trial)) << what;
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
  }
}

}  // namespace

TEST(RecorderCrashPoints, ASessionSurvivesAFailureOrAnEndAtEveryDiskStep) {
  glyphora::testing::TempDir dir;
  glyphora::diag::Capture console;  // the session's own lines
  // A first run leaves two trials; the run under test continues it with two more.
  const std::string clean = dir.file("clean");
  fs::create_directories(clean);
  ASSERT_EQ(record(clean, 2), 0);
  const auto rows_before = index_rows(clean);
  ASSERT_EQ(rows_before.size(), 2u);

  const std::size_t steps = count_disk_steps([&] {
    const std::string counted = dir.file("counted");
    fs::copy(clean, counted);
    EXPECT_EQ(record(counted, 2), 0);
  });
  ASSERT_GT(steps, 10u);

  for (std::size_t n = 1; n <= steps; ++n) {
    const std::string failed = dir.file("failed-" + std::to_string(n));
    fs::copy(clean, failed);
    EXPECT_GT(fail_disk_step(n, [&] { return record(failed, 2); }), 0) << "the failure at step " << n << " was not reported";
    expect_sound(failed, rows_before, "failed at step " + std::to_string(n));

    const std::string ended = dir.file("ended-" + std::to_string(n));
    fs::copy(clean, ended);
    EXPECT_TRUE(ends_at_disk_step(n, [&] { record(ended, 2); })) << "step " << n;
    expect_sound(ended, rows_before, "ended at step " + std::to_string(n));
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "A recording session survived a failure and an end at each of " << steps << " disk steps\n";
}
