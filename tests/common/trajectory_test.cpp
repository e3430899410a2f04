/*
 * Small CSV files are written into a temporary folder, read with load_trajectory, and compared
 * either as points or as the exact text of the failure. The first tests cover well-formed input,
 * where columns are found by name and line ends do not matter. The failure tests pin the messages
 * down to file, line and quoted value, and the last test reads the same rows by two routes and
 * demands equal points.
 */
#include "common/trajectory.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/temp_dir.hpp"

using glyphora::trajectory::load_trajectory;
using glyphora::trajectory::TrajectoryPoint;

namespace {

// An exception that is not a glyphora::Error passes through and fails the test, and a load that
// succeeds gives a text that no expected message equals.
std::string failure_of(const std::string& path) {
  try {
    load_trajectory(path);
  } catch (const glyphora::Error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST(LoadTrajectory, ReadsColumnsByNameInFileOrder) {
  glyphora::testing::TempDir dir;
  // The header puts y before x and adds an unrelated column, so reading by position would give
  // wrong points. The blank line is skipped, the blanks around 7 are dropped, and -1e1 reads as
  // -10.
  const std::string path = dir.write("t.csv", "time,pressure,extra,y,x\n0.0,0,a,20,10\n\n0.0051, 7 ,b,21,-1e1\n");
  const std::vector<TrajectoryPoint> expected = {{10, 20, 0, 0.0}, {-10, 21, 7, 0.0051}};
  EXPECT_EQ(load_trajectory(path), expected);
}

TEST(LoadTrajectory, CrLfReadsLikeLf) {
  glyphora::testing::TempDir dir;
  EXPECT_EQ(load_trajectory(dir.write("a.csv", "x,y,pressure,time\r\n1,2,3,0.5\r\n")),
            load_trajectory(dir.write("b.csv", "x,y,pressure,time\n1,2,3,0.5\n")));
}

TEST(LoadTrajectory, EmptyFileOrHeaderOnlyGivesNoPoints) {
  glyphora::testing::TempDir dir;
  EXPECT_TRUE(load_trajectory(dir.write("e.csv", "")).empty());
  EXPECT_TRUE(load_trajectory(dir.write("h.csv", "x,y,pressure,time\n")).empty());
}

TEST(LoadTrajectory, BadFilesFailNamingFileLineAndValue) {
  glyphora::testing::TempDir dir;
  const std::string bad_y = dir.write("y.csv", "x,y,pressure,time\n1,2,3,0\n1,2,3,0\n\n1,abc,3,0\n");
  EXPECT_EQ(failure_of(bad_y), "Invalid value in line 5 in " + bad_y + ": column y should be a number but its \"abc\"");
  const std::string empty_cell = dir.write("c.csv", "x,y,pressure,time\n1,,3,0\n");
  EXPECT_EQ(failure_of(empty_cell),
            "Invalid value in line 2 in " + empty_cell + ": column y should be a number but its \"\"");
  const std::string short_row = dir.write("s.csv", "x,y,pressure,time\n1,2,3\n");
  EXPECT_EQ(failure_of(short_row), "Invalid value in line 2 in " + short_row +
                                       ": column time is missing (the row has fewer fields than the header)");
  const std::string no_time = dir.write("n.csv", "x,y,pressure\n1,2,3\n");
  EXPECT_EQ(failure_of(no_time),
            "Invalid format for CSV file " + no_time + ": the file does not contain the field/s time");
  EXPECT_EQ(failure_of(dir.file("missing.csv")), "Trajectory file " + dir.file("missing.csv") + " does not exist");
  // Values so large that differences or squares in the measures would be
  // infinite are refused; the bounds themselves are read.
  for (const char* cell : {"1e16", "-1.7e308"}) {
    const std::string huge = dir.write("h.csv", std::string("x,y,pressure,time\n1e15,-1e15,0,0\n1,2,3,") + cell + "\n");
    EXPECT_EQ(failure_of(huge), "Invalid value in line 3 in " + huge +
                                    ": column time should be a number from -1e15 to 1e15 but its \"" + cell + "\"");
  }
}

// Files in the recorder's plain form take a fast path; anything else the
// general reader. A quoted column name sends a file down the general path,
// and both must read every file alike.
TEST(LoadTrajectory, TheFastPathReadsAsTheGeneralReader) {
  glyphora::testing::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"x,y,pressure,time", "\n1,2,3,0.005\n-4.25,1e3,0,12.5\n"},
      {"time,x,extra,pressure,y", "\r\n0.0,5,,0,6\r\n\r\n1.0,7,z,8,-0.0\r\n"},
      {"x,y,pressure,time", "\n0.1,0.30000000000000004,123456789012345678e-5,9.999999999999999e14\n+1,.5,5.,1E-7"},
      {"x,y,pressure,time,,", "\n1,2,3,4,5,6,7\n"},
      {"x,y,pressure,time", "\n 1,2,3,4\n"},     // blanks around a number: general path
      {"x,y,pressure,time", "\r1,2,3,4\r5,6,7,8\r"},  // lone CR line ends: general path
      {"x,y,pressure,time", "\n1,2,3,1e15\n"},
  };
  for (const auto& [header, rows] : files) {
    const auto plain = load_trajectory(dir.write("plain.csv", header + rows));
    const auto general = load_trajectory(dir.write("general.csv", header + ",\"q\"" + rows));
    EXPECT_EQ(plain, general) << header + rows;
    // Two empty results would compare equal, so the comparison above proves something only when
    // points were read.
    EXPECT_FALSE(plain.empty()) << header + rows;
  }
}


