/*
 * Checks what a recording session leaves on disk: the trajectory file of a trial, the index of
 * trials and the list of targets still to do. A trajectory takes its times from a clock passed in,
 * so tests can set the instants and compare whole files. Files are turned after writing by
 * rewriting them in place. One test sends everything through the raw session reader, so the writer
 * and the reader must agree on columns, quoting and number formats. Failed writes must surface as
 * FileAccessError with a text for the experimenter.
 */
#include "recording/results_folder.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "common/files.hpp"
#include "rawsession/reader.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::recording;
using glyphora::testing::TempDir;

namespace {

// A clock that returns the given instants in turn (microseconds).
rec::Clock clock_of(std::vector<std::int64_t> instants) {
  // The position is shared, so copies of the clock move on together instead of starting again. It
  // also lets the lambda advance it without being mutable.
  auto pos = std::make_shared<std::size_t>(0);
  // After the last instant the clock keeps returning it. The list must hold at least one instant,
  // because size() - 1 would wrap round on an empty one.
  return [instants, pos]() -> std::int64_t { return instants[std::min((*pos)++, instants.size() - 1)]; };
}

// Microseconds since midnight. The LL makes the sum 64 bits wide: 11:00 is already 39,600,000,000,
// far more than 32 bits hold.
std::int64_t at(int h, int m, int s, int us) { return ((h * 60LL + m) * 60 + s) * 1000000 + us; }

}  // namespace

TEST(Trajectory, SampleTimesAreTakenToATenthOfAMillisecond) {
  TempDir dir;
  // The first instant is the start and the others are the samples. They come 62,340 and 1,049,960
  // microseconds later, so 0.06234 is written as 0.0623 and 1.04996 rounds to 1.05, without
  // trailing zeros. The times also cross a full hour.
  rec::Trajectory t("t.csv", dir.str(), clock_of({at(10, 59, 59, 950040), at(11, 0, 0, 12380), at(11, 0, 1, 0)}));
  t.open_traj_file("header");
  t.add_row(10, 20, 30);
  t.add_row(11, 21, 0);
  EXPECT_EQ(dir.read("t.csv"), glyphora::testing::written("x,y,pressure,time\n10,20,30,0.0623\n11,21,0,1.05\n"));
  EXPECT_EQ(t.full_path(), dir.file("t.csv"));
  // Opening an existing non-empty file adds no second header.
  t.open_traj_file("header");
  // The search starts at position 1 to pass over the header at the very beginning.
  EXPECT_EQ(dir.read("t.csv").find("x,y", 1), std::string::npos);
}

TEST(Trajectory, AFailedWriteFailsWithWhatTheExperimenterIsTold) {
  rec::Trajectory t("t.csv", "/nonexistent-folder");
  try {
    // The file was not opened first, so the row itself has to report that the folder is missing.
    t.add_row(1, 2, 3);
    FAIL();
  } catch (const rec::FileAccessError& e) {
    EXPECT_EQ(std::string(e.what()), "Error writing trajectory file in:" + glyphora::files::join("/nonexistent-folder", "t.csv"));
    EXPECT_EQ(e.title(), "Warning! file access error");
    EXPECT_EQ(e.text(),
              "Glyphora couldn't save Trajectory file. Last trial trajectory wasn't saved. If the problem repeats, "
              "restart the session.");
  }
}

TEST(Trajectory, RotationByEachAngleShiftsToNonNegativeCoordinates) {
  // Angle 0 is a half turn: each coordinate is taken from its largest value, so with maxima 30 and
  // 20 the point 10,20 becomes 20,0. Angle 90 gives 20 - y and x, so 0,10; angle 270 gives y and
  // 30 - x, so 20,20. Subtracting from the maximum is what keeps results from going below zero.
  // Pressure and time are carried over.
  const std::pair<int, std::string> cases[] = {
      {0, "x,y,pressure,time\n20,0,7,0.0\n0,15,0,0.5\n"},
      {90, "x,y,pressure,time\n0,10,7,0.0\n15,30,0,0.5\n"},
      {270, "x,y,pressure,time\n20,20,7,0.0\n5,0,0,0.5\n"},
  };
  for (const auto& [angle, expected] : cases) {
    TempDir dir;
    dir.write("t.csv", "x,y,pressure,time\n10,20,7,0.0\n30,5,0,0.5\n");
    rec::Trajectory t("t.csv", dir.str());
    t.rotate_trajectory_file(angle);
    EXPECT_EQ(dir.read("t.csv"), glyphora::testing::written(expected)) << angle;
  }
  // Pen columns stay, cell for cell, and the azimuth turns with the writing.
  const std::pair<int, std::string> turned[] = {
      {0, "x,y,pressure,time,azimuth,altitude,buttons\n20,0,7,0.0,190,45,1\n0,15,0,0.5,,,\n"},
      {90, "x,y,pressure,time,azimuth,altitude,buttons\n0,10,7,0.0,280,45,1\n15,30,0,0.5,,,\n"},
      {270, "x,y,pressure,time,azimuth,altitude,buttons\n20,20,7,0.0,100,45,1\n5,0,0,0.5,,,\n"},
  };
  // The azimuth of 10 becomes 190, 280 and 100, which is 180, 270 and 90 more. Empty pen cells
  // must stay empty and not turn into numbers.
  for (const auto& [angle, expected] : turned) {
    TempDir dir;
    dir.write("t.csv", "x,y,pressure,time,azimuth,altitude,buttons\n10,20,7,0.0,10,45,1\n30,5,0,0.5,,,\n");
    rec::Trajectory t("t.csv", dir.str());
    t.rotate_trajectory_file(angle);
    EXPECT_EQ(dir.read("t.csv"), glyphora::testing::written(expected)) << angle;
  }
  TempDir dir;
  dir.write("h.csv", "x,y,pressure,time\n");
  rec::Trajectory header_only("h.csv", dir.str());
  // Without rows there is no largest x or y to turn about, and the file must come through with its
  // header intact.
  header_only.rotate_trajectory_file(90);
  EXPECT_EQ(dir.read("h.csv"), glyphora::testing::written("x,y,pressure,time\n"));
  rec::Trajectory missing("none.csv", dir.str());
  try {
    missing.rotate_trajectory_file(0);
    FAIL();
  } catch (const rec::FileAccessError& e) {
    EXPECT_EQ(e.text(), "Glyphora couldn't load the trajectory file.");
  }
}

TEST(SessionWriters, IndexAndRemainingTargetsRoundTripThroughTheRawReader) {
  TempDir dir;
  std::vector<rec::Target> targets{{"1", "cat", "cat.mp3"}, {"2", "a, \"b\"", ""}, {"3", "dog", ""}};
  // Trial 3 is added before trial 2, and trial 1 belongs to another target. The index must still
  // come out in trial_id order across all targets.
  targets[0].trials.emplace_back(3, "1", "cat", "OK", 5.5, "trajectory_trial_3_target_1.csv", "2024-03-07", "14:05:09", 2.37);
  targets[1].trials.emplace_back(1, "2", "a, \"b\"", "noValue", 1.0, "trajectory_trial_1_target_2.csv", "2024-03-07",
                                 "14:04:00");
  targets[0].trials.emplace_back(2, "1", "cat", "WrongNumber", 3.25, "trajectory_trial_2_target_1.csv", "2024-03-07",
                                 "14:04:30", 3.0);
  // The code on the target, not those of its trials, decides what remains: OK takes the first
  // target off the list, while noValue and the unset code of the third keep theirs on it.
  targets[0].rc_code = "OK";
  targets[1].rc_code = "noValue";
  const auto folder = glyphora::rawsession::RawFolder::open_for_writing(dir.str());
  rec::save_trials(folder, targets);
  rec::save_remaining_targets_file(folder, targets);
  // Times get three decimals, a trial without a sound length leaves the cell empty, and a target
  // with a comma or quotes is quoted with its quotes doubled.
  EXPECT_EQ(dir.read("trials.csv"),
            glyphora::testing::written(
                "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
                "1,2,\"a, \"\"b\"\"\",noValue,1.000,2024-03-07,14:04:00,trajectory_trial_1_target_2.csv,\n"
                "2,1,cat,WrongNumber,3.250,2024-03-07,14:04:30,trajectory_trial_2_target_1.csv,3.0\n"
                "3,1,cat,OK,5.500,2024-03-07,14:05:09,trajectory_trial_3_target_1.csv,2.37\n"));
  EXPECT_EQ(dir.read("remaining_targets.csv"),
            glyphora::testing::written("target_id,target,sound_file_name\n2,\"a, \"\"b\"\"\",\n3,dog,\n"));

  // The index names these files and the reader fails on a missing one, so they have to exist
  // before the session is loaded.
  for (const char* name : {"trajectory_trial_1_target_2.csv", "trajectory_trial_2_target_1.csv",
                           "trajectory_trial_3_target_1.csv"}) {
    rec::Trajectory t(name, dir.str(), clock_of({0, 1000, 2500}));
    t.open_traj_file("header");
    t.add_row(5, 6, 40);
    t.add_row(7, 8, 0);
  }
  const auto ds = glyphora::rawsession::load_session(dir.str());
  const auto trials = ds.trials();
  ASSERT_EQ(trials.size(), 3u);
  EXPECT_EQ(trials[0]->stimulus, "a, \"b\"");
  EXPECT_EQ(trials[2]->sound_file_length, glyphora::Value(2.37));
  EXPECT_EQ(trials[1]->time_in_session, "3.250");
  EXPECT_EQ(trials[1]->samples[1].t, 0.0025);  // 2,500 microseconds

  // With nothing left to do the file is rewritten with its header alone, so no old targets stay
  // behind.
  for (auto& t : targets) t.rc_code = "OK";
  rec::save_remaining_targets_file(folder, targets);
  EXPECT_EQ(dir.read("remaining_targets.csv"), glyphora::testing::written("target_id,target,sound_file_name\n"));
}

// A trajectory file that is a link (planted, or left dangling) is never
// written through: the write fails as any failed write does, and nothing
// outside the session folder is created or changed.
TEST(Trajectory, AFileThatIsALinkIsNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "links need a privilege on Windows that a recording account does not have";
#endif
  TempDir dir;
  // The link points to a file that does not exist yet. Opening it for writing in the ordinary way
  // would create that file, which the check after the first write looks for.
  if (!glyphora::testing::make_symlink(dir.file("outside.csv"), dir.file("t.csv"))) GTEST_SKIP() << "no links here";
  rec::Trajectory t("t.csv", dir.str());
  EXPECT_THROW(t.add_row(1, 2, 3), rec::FileAccessError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("outside.csv")));
  // Now the target exists, so the second write covers a link to a real file, whose content must
  // stay as it is.
  dir.write("outside.csv", "x,y,pressure,time\n");
  EXPECT_THROW(t.add_row(1, 2, 3), rec::FileAccessError);
  EXPECT_EQ(dir.read("outside.csv"), "x,y,pressure,time\n");
}
