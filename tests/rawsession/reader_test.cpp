/*
 * Runs the session reader on small folders written into temporary directories, and checks both
 * what it builds and the exact words of its failures. The folder check looks at the header of
 * trials.csv alone; the index loader then turns rows into typed values; load_session joins those
 * rows with the trajectory files they name into a RawDataset. Trials with samples and trials
 * without are kept apart there, and one failure ends the whole load. The index and trajectory
 * headers are shared by the tests, which append their own rows to them.
 */
#include "rawsession/reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/error.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::rawsession;
using glyphora::Value;
using glyphora::testing::TempDir;

namespace {

const char* header =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";
const char* traj_header = "x,y,pressure,time\n";

// Gives the failure as text so that tests can compare it whole. Other exception types are let
// through and fail the test by themselves, and a load that succeeds gives a marker text that no
// expected message matches.
std::string load_failure(const std::string& dir) {
  try {
    rec::load_session(dir);
  } catch (const glyphora::Error& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST(IsInvalidDataDirectory, ExplainsWhatIsWrong) {
  TempDir dir;
  EXPECT_EQ(rec::why_not_a_raw_folder(dir.str()), "Invalid directory (it contains no 'trials.csv' file )");
  // An empty file lacks all the columns. They are listed in alphabetical order, not in the order
  // of the header, so the message does not depend on how the file is laid out.
  const std::string index = dir.write("trials.csv", "");
  EXPECT_EQ(rec::why_not_a_raw_folder(dir.str()),
            "Invalid format for CSV file " + index +
                ": the file does not contain the field/s date, rc, sound_file_length, target, target_id, "
                "time_in_day, time_in_session, traj_file_name, trial_id");
  // Another program saved it with a byte-order mark: skipped.
  dir.write("trials.csv", std::string("\xEF\xBB\xBF") + header);
  // No value means that the folder can be used.
  EXPECT_EQ(rec::why_not_a_raw_folder(dir.str()), std::nullopt);
  // The byte 0xFF never occurs in UTF-8. In the header it is refused, while in a row it is
  // dropped, as a later test shows.
  dir.write("trials.csv", std::string("trial_\xFF") + header);
  EXPECT_EQ(rec::why_not_a_raw_folder(dir.str()),
            "Invalid directory: the header line of " + index + " is not valid UTF-8 text");
  // Rows are not looked at, and any column order passes.
  dir.write("trials.csv",
            "traj_file_name,trial_id,target_id,target,rc,time_in_session,date,time_in_day,sound_file_length,more\n"
            "garbage\n");
  EXPECT_EQ(rec::why_not_a_raw_folder(dir.str()), std::nullopt);
}

TEST(LoadTrialsIndex, ConvertsValuesAndKeepsExtraColumns) {
  TempDir dir;
  dir.write("trials.csv",
            std::string("note,") + header + "a,\" 12 \",t1,ab c,,1.500,2024-03-07,14:05:09,f.csv,\n" +
                "b,3,t2,x,OK,2.000,2024-03-07,14:05:10,g.csv,2.37\n");
  const auto rows = rec::detail::load_trials_index(dir.str());
  ASSERT_EQ(rows.size(), 2u);
  // The cell is quoted and has blanks around the number; they are trimmed before it is read as a
  // whole number.
  EXPECT_EQ(rows[0].get("trial_id"), Value(12LL));
  EXPECT_TRUE(rows[0].get("rc").is_empty());
  // The two optional columns treat an empty cell differently: rc stays empty, but a missing sound
  // length becomes the whole number 0.
  EXPECT_EQ(rows[0].get("sound_file_length"), Value(0LL));
  EXPECT_EQ(rows[0].get("target"), Value("ab c"));
  // The time stays text, so its trailing zeros survive; as a number it would come back as 1.5.
  EXPECT_EQ(rows[0].get("time_in_session"), Value("1.500"));
  EXPECT_EQ(rows[0].get("note"), Value("a"));
  EXPECT_EQ(rows[1].get("rc"), Value("OK"));
  EXPECT_EQ(rows[1].get("sound_file_length"), Value(2.37));
  // A folder that does not exist gives no rows here instead of a failure.
  EXPECT_TRUE(rec::detail::load_trials_index(dir.file("nowhere")).empty());
}

TEST(LoadTrialsIndex, DropsUndecodableBytesSilently) {
  TempDir dir;
  // The escape ends before the t because t is not a hexadecimal digit. A letter from a to f in its
  // place would be taken into the escape and change the test.
  dir.write("trials.csv", std::string(header) + "1,t,ca\xFFt,OK,0.000,d,t,f.csv,\n");
  EXPECT_EQ(rec::detail::load_trials_index(dir.str())[0].get("target"), Value("cat"));
}

TEST(LoadTrialsIndex, BadRowsFailWithTheirLocation) {
  TempDir dir;
  const std::string index = dir.file("trials.csv");
  // Rows are checked as they are loaded: the files of the good rows exist.
  for (const char* name : {"f.csv", "g.csv", "h.csv"}) dir.write(name, traj_header);
  const std::pair<std::string, std::string> cases[] = {
      {"7.0,t,w,OK,0,d,t,f.csv,\n",
       "Invalid parameter trial_id in line 2 in " + index + ": expecting a whole number, got \"7.0\""},
      {"1,t,w,OK,0,d,t,f.csv,\n\"x\ny\",t,w,OK,0,d,t,f.csv,\n",
       "Invalid parameter trial_id in line 4 in " + index + ": expecting a whole number, got \"x\\ny\""},
      // A second row of one trial would take over the first's samples.
      {"3,t,w,OK,0,d,t,f.csv,\n4,t,w,OK,0,d,t,g.csv,\n3,t,w,OK,0,d,t,h.csv,\n",
       "Invalid parameter trial_id in line 4 in " + index + ": the trial_id 3 is already in line 2"},
      // Identifiers become parts of file names: refused before anything is written.
      {"1,a:b,w,OK,0,d,t,f.csv,\n",
       "Invalid parameter target_id in line 2 in " + index +
           ": \"a:b\" cannot be part of a file name (it holds the character :, which some systems do not allow in "
           "file names)"},
      {"1," + std::string(181, 'x') + ",w,OK,0,d,t,f.csv,\n",
       "Invalid parameter target_id in line 2 in " + index + ": \"" + std::string(181, 'x') +
           "\" cannot be part of a file name (it is 181 bytes long; file names made from it allow at most 180)"},
      {"1,t,w,OK,0,d,t,f.csv,long\n",
       "Invalid parameter sound_file_length in line 2 in " + index + ": expecting a number, got \"long\""},
      {"1,t,w,OK,0,d\n",
       "Invalid parameter time_in_day in line 2 in " + index +
           ": the value is missing (the row has fewer fields than the header)"},
      // A name that would lead out of the session folder is refused.
      {"1,t,w,OK,0,d,t,../../etc/x.csv,\n",
       "Invalid parameter traj_file_name in line 2 in " + index +
           ": expecting a plain file name inside the session folder, got \"../../etc/x.csv\""},
      {"1,t,w,OK,0,d,t,/tmp/x.csv,\n",
       "Invalid parameter traj_file_name in line 2 in " + index +
           ": expecting a plain file name inside the session folder, got \"/tmp/x.csv\""},
  };
  // Each case replaces the index and leaves the three good trajectory files in place, so the bad
  // row is the one thing that can fail.
  for (const auto& [rows, message] : cases) {
    dir.write("trials.csv", header + rows);
    EXPECT_EQ(load_failure(dir.str()), message);
  }
  // A trajectory file that is a link out of the folder is never read.
  if (!glyphora::testing::make_symlink("/dev/null", dir.file("out.csv"))) GTEST_SKIP() << "symbolic links cannot be made here";
  dir.write("trials.csv", header + std::string("1,t,w,OK,0,d,t,out.csv,\n"));
  EXPECT_EQ(load_failure(dir.str()), "Invalid parameter traj_file_name in line 2 in " + index +
                                         ": the trajectory file \"out.csv\" is refused: it is a link to /dev/null, "
                                         "outside the folder");
  // Loading checks the columns too, with the same wording as the folder check, so a caller that
  // did not ask first still gets the full list. Two of the nine are present here and seven are
  // named.
  dir.write("trials.csv", "trial_id,target\n1,a\n");
  EXPECT_EQ(load_failure(dir.str()), "Invalid format for CSV file " + index +
                                         ": the file does not contain the field/s date, rc, sound_file_length, "
                                         "target_id, time_in_day, time_in_session, traj_file_name");
}

TEST(LoadExperiment, BuildsTrialsInIndexOrderAndListsEmptyOnes) {
  TempDir dir;
  dir.write("trials.csv", std::string(header) +
                              "5,17,a b  c,OK,12.345,2024-03-07,14:05:09,tr5.csv,2.5\n"
                              "2,3,x,,13.000,2024-03-07,14:05:10,tr2.csv,\n"
                              "9,4,y,noValue,14.000,2024-03-07,14:05:11,tr9.csv,\n");
  dir.write("tr5.csv", std::string(traj_header) + "1,2,0,0.0\n3,4,50,0.005\n5,6,0,0.01\n");
  // The columns are in another order and the lines end in CR LF. The sample must still come out as
  // x 7 and y 8, which shows that columns are found by name.
  dir.write("tr2.csv", "time,x,pressure,y\r\n0.0,7,0,8\r\n");
  dir.write("tr9.csv", traj_header);  // started, but no sample arrived
  const rec::RawDataset ds = rec::load_session(dir.str());
  const auto trials = ds.trials();
  // Trial 9 has a trajectory file with a header and no rows, so it is listed by its id and left
  // out of the trials. The other two keep the order of the index, 5 before 2, and are not sorted.
  ASSERT_EQ(trials.size(), 2u);
  EXPECT_EQ(ds.empty_trial_ids, std::vector<long long>{9});
  EXPECT_EQ(ds.source_path, dir.str());
  EXPECT_FALSE(ds.subj_id.has_value());
  // Three samples of trial 5 and one of trial 2.
  EXPECT_EQ(ds.n_traj_points(), 4u);

  const rec::RawTrial& t5 = *trials[0];
  EXPECT_EQ(t5.trial_id, 5);
  // Unlike the trial_id, the target_id stays text even when it looks like a number.
  EXPECT_EQ(t5.target_id, "17");
  EXPECT_EQ(t5.stimulus, "a b  c");
  EXPECT_EQ(t5.stim_chars(), "abc");
  EXPECT_EQ(t5.rc, "OK");
  EXPECT_EQ(t5.time_in_session, "12.345");
  EXPECT_EQ(t5.sound_file_length, Value(2.5));
  EXPECT_EQ(t5.traj_file_name, "tr5.csv");
  EXPECT_EQ(t5.date, "2024-03-07");
  EXPECT_EQ(t5.time_in_day, "14:05:09");
  EXPECT_FALSE(t5.source.has_value());
  EXPECT_EQ(t5.response, "");
  ASSERT_EQ(t5.n_traj_points(), 3u);
  // Points with pressure 0 are pen movements above the paper. Of the pressures 0, 50 and 0, the
  // middle one alone counts as writing.
  const auto on_paper = t5.on_paper_points();
  ASSERT_EQ(on_paper.size(), 1u);
  EXPECT_EQ(on_paper[0], t5.samples[1]);

  const rec::RawTrial& t2 = *trials[1];
  EXPECT_EQ(t2.trial_id, 2);
  // The empty rc cell becomes an optional without a value, not an empty string.
  EXPECT_FALSE(t2.rc.has_value());
  EXPECT_EQ(t2.sound_file_length, Value(0LL));
  EXPECT_EQ(t2.samples[0], (glyphora::trajectory::TrajectoryPoint{7, 8, 0, 0.0}));
  EXPECT_TRUE(t2.on_paper_points().empty());
}

TEST(LoadExperiment, HeaderOnlyIndexIsASessionWithoutTrials) {
  TempDir dir;
  dir.write("trials.csv", header);
  const rec::RawDataset ds = rec::load_session(dir.str());
  EXPECT_TRUE(ds.trials().empty());
  EXPECT_TRUE(ds.empty_trial_ids.empty());
}

TEST(LoadExperiment, OneBadTrajectoryFailsTheWholeSession) {
  TempDir dir;
  // The first trial is good and its file exists, yet no partial dataset is returned: the missing
  // file of the second ends the load.
  dir.write("trials.csv", std::string(header) + "1,1,a,OK,0,d,t,ok.csv,\n2,2,b,OK,0,d,t,gone.csv,\n");
  dir.write("ok.csv", std::string(traj_header) + "1,2,3,0\n");
  EXPECT_EQ(load_failure(dir.str()), "Trajectory file " + dir.file("gone.csv") + " does not exist");
}

TEST(RawTrial, StimCharsDropsBlanksOnly) {
  rec::RawTrial t(1, "1", "a b  c\td", std::vector<glyphora::trajectory::TrajectoryPoint>{});
  // The three spaces go and the tab stays, so this is narrower than dropping all white space.
  EXPECT_EQ(t.stim_chars(), "abc\td");
}

TEST(RawDataset, TrialsIsASnapshot) {
  rec::RawDataset ds;
  // Taken before the append and looked at after it, to show that a list already handed out does
  // not grow.
  auto before = ds.trials();
  ds.append(std::make_shared<rec::RawTrial>(1, "1", "a", std::vector<glyphora::trajectory::TrajectoryPoint>{{1, 1, 9, 0}}));
  EXPECT_TRUE(before.empty());
  auto after = ds.trials();
  ASSERT_EQ(after.size(), 1u);
  after[0]->response = "a";  // the trials themselves are shared
  EXPECT_EQ(ds.trials()[0]->response, "a");
  EXPECT_EQ(ds.n_traj_points(), 1u);
}

TEST(LoadExperiment, TheFirstFailureInIndexOrderIsReported) {
  // Files are parsed in parallel: a later file that fails sooner (it is
  // short) must not hide an earlier one, nor a bad index row further down.
  std::string long_file = traj_header;
  for (int i = 0; i < 200000; ++i) long_file += "1,2,3," + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::map<int, std::string> files;  // trial -> content, in place of a good file
    std::map<int, std::string> rows;   // trial -> index row, in place of a good row
    std::string expected;              // the failure's start; empty: no failure
  };
  const std::vector<Case> cases = {
      {"a long bad file before a short bad one",
       {{10, long_file + "oops,2,3,4\n"}, {11, std::string(traj_header) + "1,x,3,4\n"}},
       {},
       "Invalid value in line 200002 in "},
      {"a long bad file just before a bad index row", {{5, long_file + "oops,2,3,4\n"}},
       {{7, "x,1,a,OK,0,d,t,f7.csv,\n"}}, "Invalid value in line 200002 in "},
      {"a bad index row before a bad file", {{30, std::string(traj_header) + "1,x,3,4\n"}}, {{12, "x,1,a,OK,0,d,t,f12.csv,\n"}},
       "Invalid parameter trial_id in line 13 in "},
      {"only good files", {{10, long_file}}, {}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string index = header;
    for (int t = 1; t <= 40; ++t) {
      const std::string name = "f" + std::to_string(t) + ".csv";
      // A replacement row brings its own line end and file name. The case is const, so the maps
      // are read with at, which needs the count check before it.
      index += c.rows.count(t) ? c.rows.at(t) : std::to_string(t) + ",1,a,OK,0,d,t," + name + ",\n";
      dir.write(name, c.files.count(t) ? c.files.at(t) : std::string(traj_header) + "1,2,3,0\n");
    }
    dir.write("trials.csv", index);
    const std::string failure = load_failure(dir.str());
    // Other cases compare the start of the message: rfind with position 0 matches there or
    // nowhere, and the path that follows differs from run to run.
    if (c.expected.empty())
      EXPECT_EQ(failure, "(no failure)") << c.name;
    else
      EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << c.name << ": " << failure;
  }
}
