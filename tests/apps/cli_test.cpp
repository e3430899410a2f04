#include "cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.hpp"

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result run(std::vector<std::string> args) {
  args.insert(args.begin(), "glyphora");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = glyphora::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

}  // namespace

TEST(Cli, VersionAndHelp) {
  EXPECT_EQ(run({"--version"}).out, "glyphora 2.0.0\n");
  const Result help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("validate-raw"), std::string::npos);
  EXPECT_EQ(run({"validate-raw", "--help"}).code, 0);
  EXPECT_EQ(run({}).code, 2);
  EXPECT_EQ(run({"no-such-command"}).code, 2);
}

TEST(Cli, ValidateRawSummarisesTheExampleSession) {
  const Result r = run({"validate-raw", GLYPHORA_SOURCE_DIR "/examples/raw_session"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Trials: 11\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Empty trials: 5\n"), std::string::npos) << r.out;
}

TEST(Cli, ValidateRawReportsInvalidFoldersAndLoadFailures) {
  glyphora::testing::TempDir dir;
  dir.write("trials.csv", "");
  const Result invalid = run({"validate-raw", dir.str()});
  EXPECT_EQ(invalid.code, 1);
  EXPECT_EQ(invalid.out, "Invalid format for CSV file " + dir.file("trials.csv") +
                             ": the file does not contain the field/s date, rc, sound_file_length, target, "
                             "target_id, time_in_day, time_in_session, traj_file_name, trial_id\n");
  dir.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "x,1,a,OK,0,d,t,f.csv,\n");
  const Result failed = run({"validate-raw", dir.str()});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Invalid parameter trial_id in line 2 in " + dir.file("trials.csv") +
                            ": expecting a whole number, got \"x\"\n");
}
