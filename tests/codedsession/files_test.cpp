/*
 * Checks how coded strokes are turned into the trajectory and strokes files and read back. Points
 * go to one file per trial, while the strokes table has a row for each stroke, even one without
 * points. Loading therefore reads the strokes table first and then deals the points out to the
 * strokes it found. The other tests cover malformed cells, missing columns and files with nothing
 * in them.
 */
#include <gtest/gtest.h>

#include "codedsession/coded_fixtures.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "codedsession/trajectories.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession::detail;

using namespace glyphora::codedsession;
using namespace glyphora::codedsession;
using glyphora::testing::TempDir;

namespace {

// The argument order differs from the fixture of the same name, which takes the character number
// first. int and bool convert silently into each other, so a mixed-up call would still compile.
StrokePtr coded_stroke(int num, bool on_paper, int char_num, std::vector<glyphora::trajectory::TrajectoryPoint> pts) {
  return glyphora::testing::coded_stroke(char_num, num, on_paper, std::move(pts));
}

}  // namespace

TEST(CodedFiles, TrajectoryAndStrokesFormatValues) {
  TempDir dir;
  const auto trial = glyphora::testing::two_char_trial(7, "3");
  // The empty stroke has no point row.
  const std::vector<StrokePtr> strokes = {
      coded_stroke(1, false, 0, {}), coded_stroke(2, true, 1, {{100, 0.25, 345, 12.3456}, {1e-05, 2, -3, 1234.5}}),
      coded_stroke(3, false, 0, {{512.25, 1, 0, 2.0005}}), coded_stroke(4, true, 2, {{3, 4, 5, 2.0015}})};
  const std::string path = create_traj_file_name(dir.str(), 1, trial, 7);
  EXPECT_EQ(path, dir.str() + "/trajectory_trial_7_target_3.csv");
  // The sub-trial number appears in the name only when it isn't 1.
  EXPECT_EQ(create_traj_file_name("d", 2, trial, 7), "d/trajectory_trial_7_2_target_3.csv");
  // Times get three decimals, and the halfway values 2.0005 and 2.0015 both go up. The pressure of
  // -3 is written as 0, yet its row keeps pen_down 1, because that column comes from the stroke's
  // flag and not from the pressure.
  EXPECT_EQ(trajectory_text(strokes), glyphora::testing::written("char_num,stroke,pen_down,x,y,pressure,time\n"
                                                                 "1,2,1,100.0,0.25,345.0,12.346\n"
                                                                 "1,2,1,1e-05,2.0,0,1234.500\n"
                                                                 "0,3,0,512.25,1.0,0,2.001\n"
                                                                 "2,4,1,3.0,4.0,5.0,2.002\n"));
  glyphora::files::replace_file(path, trajectory_text(strokes));
  // The rows come without a header, so the test puts one in front before saving. The empty stroke
  // 1 has its row here: 7,2,0,1,0.
  const std::string rows = strokes_rows_text(strokes, 7, 2);
  EXPECT_EQ(rows, glyphora::testing::written("7,2,0,1,0\n7,2,1,2,1\n7,2,0,3,0\n7,2,2,4,1\n"));
  dir.write("strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n" + rows);

  // Reading back: stroke 1, in the air, has no point, as a trial that
  // starts on paper is saved: no word about it.
  auto loaded = load_strokes_file(dir.str());
  ASSERT_EQ(loaded.size(), 1u);
  auto& coded = loaded[{7, 2}];
  ASSERT_EQ(coded.size(), 4u);
  glyphora::diag::Capture out;
  const auto points = load_stroke_points(path, coded);
  ASSERT_TRUE(points);
  EXPECT_EQ(out.text(), "");
  // One count per stroke, in table order. The samples lie in one flat list, so samples[0] is the
  // first point of stroke 2, with its time as rounded in the file.
  EXPECT_EQ(points->counts, (std::vector<std::size_t>{0, 2, 1, 1}));
  EXPECT_EQ(points->samples[1].z, 0);  // written as 0
  EXPECT_EQ(points->samples[0].t, 12.346);
}

TEST(CodedFiles, StrokesTableAcceptsYesNoWordsAndReportsBadCells) {
  TempDir dir;
  const std::string path = dir.write("strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n1,1,1,1,true\n1,1,0,2,No\n");
  auto loaded = load_strokes_file(dir.str());
  const auto& pair = loaded[TrialKey{1, 1}];
  EXPECT_TRUE(pair[0]->on_paper);
  EXPECT_FALSE(pair[1]->on_paper);
  dir.write("strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n1,1,1,1,maybe\n");
  try {
    load_strokes_file(dir.str());
    FAIL();
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid parameter on_paper in line 2 in " + path + ": expecting yes/no, got \"maybe\"");
  }
  // 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits. It has to be refused,
  // or the row would pass for sub-trial 1.
  dir.write("strokes.csv", "trial_id,sub_trial_num,char_num,stroke,on_paper\n1,4294967297,1,1,yes\n");
  EXPECT_THROW(load_strokes_file(dir.str()), glyphora::InvalidValue);
  EXPECT_TRUE(load_strokes_file(dir.file("none")).empty());
}

TEST(CodedFiles, TrajectoryWithoutPointsOrWithBadValues) {
  TempDir dir;
  const std::string empty = dir.write("e.csv", "char_num,stroke,pen_down,x,y,pressure,time\n");
  glyphora::diag::Capture out;
  // A file with only a header gives an empty result and a printed error, not an exception. Bad
  // cells and missing columns, tested below, do throw.
  EXPECT_FALSE(load_stroke_points(empty, {}));
  EXPECT_EQ(out.text(), "ERROR: No points in trajectory file " + empty + ". Trajectory not loaded.\n");
  const std::string bad = dir.write("b.csv", "char_num,stroke,pen_down,x,y,pressure,time\n1,1,1,5,y?,3,0.1\n");
  try {
    load_traj_points(bad);
    FAIL();
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid value in line 2 in " + bad + ": column y should be a number but its \"y?\"");
  }
  const std::string no_stroke = dir.write("n.csv", "x,y,pressure,time\n1,1,1,0\n");
  EXPECT_THROW(load_traj_points(no_stroke), glyphora::InvalidValue);
}

