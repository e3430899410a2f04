/*
 * Runs the command line inside the test process and checks exit codes, the text on both streams
 * and the files left behind. run_into turns the arguments into an argv, calls glyphora::cli::run
 * and keeps standard error; run adds a buffer for standard output, and a test that needs its own
 * stream calls run_into itself. Sessions are written by hand, generated by the corpus or taken
 * from the example folder, often coded by autocode and then read by further commands. Exit code 0
 * means success, 1 that the work failed or was refused, 2 that the command line was not accepted.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "coding/letters.hpp"
#include "coding/letters_model.hpp"
#include "commands.hpp"
#include "common/files.hpp"
#include "common/folder_lock.hpp"
#include "corpus.hpp"
#include "rawsession/reader.hpp"
#include "support/failing_writer.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"
#ifndef _WIN32
#include "support/unprivileged.hpp"
#endif

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

// args is taken by value because the program name goes in front, in the place argv[0] has in a
// main function. The caller owns the output stream, so out stays empty in the result.
Result run_into(std::ostream& out, std::vector<std::string> args) {
  args.insert(args.begin(), "glyphora");
  std::vector<const char*> argv;
  // The pointers lead into the strings of args, which must not change from here until run returns.
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream err;
  const int code = glyphora::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, "", err.str()};
}

Result run(std::vector<std::string> args) {
  std::ostringstream out;
  Result r = run_into(out, std::move(args));
  r.out = out.str();
  return r;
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

// An option that takes a number refuses what is not a finite decimal
// number, before anything is read: "nan" would pass every range check.
TEST(Cli, NumberOptionsRefuseWhatIsNotANumber) {
  const std::string raw = GLYPHORA_SOURCE_DIR "/examples/raw_session";
  // Each list ends with the option under test; the loop appends the value, and command.back() is
  // then the name the message must hold. The files named need not exist, as the value is refused
  // before they are opened.
  const std::vector<std::vector<std::string>> commands = {{"agree", raw, raw, "--tolerance-ms"},
                                                          {"agree", raw, raw, "--overlap"},
                                                          {"segment", raw, "--overlap"},
                                                          {"kinematics", raw, "--threshold"},
                                                          {"render", raw, "x.png", "--pauses"},
                                                          {"import", "inkml", "a.inkml", "out", "--sampling-rate"},
                                                          {"import", "inkml", "a.inkml", "out", "--resolution"}};
  // Seven commands with six values each make 42 runs. 1e400 is too large for a double, 0x10 is
  // hexadecimal and "5 " has a trailing blank.
  for (const auto& command : commands)
    for (const char* value : {"nan", "inf", "-inf", "1e400", "0x10", "5 "}) {
      std::vector<std::string> args = command;
      args.push_back(value);
      const Result r = run(args);
      EXPECT_EQ(r.code, 2) << command.back() << " " << value;
      EXPECT_NE(r.err.find(command.back() + ": "), std::string::npos) << r.err;
    }
}

TEST(Cli, ValidateRawSummarisesTheExampleSession) {
  const Result r = run({"validate-raw", GLYPHORA_SOURCE_DIR "/examples/raw_session"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Trials: 11\n"), std::string::npos) << r.out;
  // The 5 is the id of the one empty trial, not a count: the quality check below names trial 5 as
  // its single finding.
  EXPECT_NE(r.out.find("Empty trials: 5\n"), std::string::npos) << r.out;
  // The quality checks follow the summary; findings are warnings.
  const Result q = run({"validate-raw", GLYPHORA_SOURCE_DIR "/examples/raw_session", "--quality"});
  EXPECT_EQ(q.code, 0) << q.err;
  // The option may add to the plain summary but not change it: the plain output must be its
  // prefix.
  EXPECT_EQ(q.out.rfind(r.out, 0), 0u);
  // The interval counts add up: 1339 + 1891 = 3230, which is the 3241 points of the 11 trials less
  // one for each trial. The median of 5.0 ms gives 1000 / 5 = 200.0 samples per second.
  EXPECT_NE(q.out.find("Sampling: 199.8 samples per second (the mean interval between samples, gaps over 20.0 ms left "
                       "out); 200.0 by the median interval (5.0 ms); 90% of intervals from 4.7 to 5.3 ms\nIntervals: "
                       "4-5 ms: 1339; 5-6 ms: 1891;\nFindings: 1\n"
                       "  trial 5: no sample was recorded\n"),
            std::string::npos)
      << q.out;
}

TEST(Cli, ValidateRawReportsInvalidFoldersAndLoadFailures) {
  glyphora::testing::TempDir dir;
  dir.write("trials.csv", "");
  // An index without the needed columns is a finding of the validation and goes to standard
  // output, with the missing names in alphabetical order. The row that cannot be read, further
  // down, is an error and goes to standard error.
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

TEST(Cli, SegmentPrintsOneRowPerStroke) {
  glyphora::testing::TempDir dir;
  dir.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "4,1,a,OK,0,d,t,t4.csv,\n7,2,b,OK,0,d,t,t7.csv,\n");
  // Pressures 0,0,10,12,0,0,8,9,0: two characters at the default overlap.
  dir.write("t4.csv",
            "x,y,pressure,time\n0,0,0,0.0\n0,0,0,0.01\n0,0,10,0.02\n10,0,12,0.03\n10,0,0,0.04\n9,0,0,0.05\n"
            "9,0,8,0.06\n20,0,9,0.07\n20,0,0,0.08\n");
  // One sample on paper with nothing before it, to see what stands in for the missing pen-up
  // stroke: a row with 0 points and empty cells.
  dir.write("t7.csv", "x,y,pressure,time\n5,0,9,0.5\n");
  const Result r = run({"segment", dir.str(), "--trial", "4"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The strokes have 2, 2, 2, 2 and 1 points, changing wherever the pressure goes to or from 0,
  // and their numbers begin at 2. The pen-up stroke after a character belongs to it, so character
  // 1 has strokes 2 to 4 and character 2 has strokes 5 and 6.
  EXPECT_EQ(r.out,
            "trial_id,char_num,stroke_num,on_paper,n_points,t_first,t_last,x_min,x_max\n"
            "4,1,2,0,2,0.0,0.01,0.0,0.0\n"
            "4,1,3,1,2,0.02,0.03,0.0,10.0\n"
            "4,1,4,0,2,0.04,0.05,9.0,10.0\n"
            "4,2,5,1,2,0.06,0.07,9.0,20.0\n"
            "4,2,6,0,1,0.08,0.08,20.0,20.0\n");
  // The written strokes span x 0 to 10 and 9 to 20, so they share 9 to 10: too little to join at
  // the default overlap, enough at 0.05. Stroke 5 then falls to character 1. Without --trial,
  // trial 7 is printed as well.
  const Result loose = run({"segment", dir.str(), "--overlap", "0.05"});
  EXPECT_NE(loose.out.find("4,1,5,1,2,"), std::string::npos) << loose.out;
  EXPECT_NE(loose.out.find("7,1,2,0,0,,,,\n7,1,3,1,1,0.5,0.5,5.0,5.0\n"), std::string::npos) << loose.out;

  EXPECT_EQ(run({"segment", dir.str(), "--trial", "5"}).err, "No trial 5 in " + dir.str() + "\n");
  EXPECT_EQ(run({"segment", dir.str(), "--overlap", "0"}).code, 2);
  EXPECT_EQ(run({"segment", dir.str(), "--overlap", "x"}).code, 2);
}

// A letter is what a reader counts: pointed Hebrew, a letter with a
// combining accent and an emoji joined by zero-width joiners are one letter
// each, for the proposal, the response and each character's letter.
TEST(Cli, ALetterWithItsMarksIsOneCharacter) {
  // The first target has 7 code points in 4 letters, the second 5 in 4, the third 5 in 3. Counting
  // code points would give more letters than there are drawn characters, and the two could not be
  // matched.
  const struct {
    std::string target;
    std::vector<std::string> letters;
  } cases[] = {
      {"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", {"\u05E9\u05C1\u05B8", "\u05DC", "\u05D5\u05B9", "\u05DD"}},
      {"cafe\u0301", {"c", "a", "f", "e\u0301"}},
      {"a\U0001F469\u200D\U0001F467b", {"a", "\U0001F469\u200D\U0001F467", "b"}},
  };
  for (const auto& c : cases) {
    for (const std::string proposal : {"default", "letters"}) {
      glyphora::testing::TempDir raw, coded;
      raw.write("trials.csv",
                "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
                "1,1," +
                    c.target + ",OK,0.500,d,t,t1.csv,\n");
      // One short stroke a letter, far apart.
      std::string samples = "x,y,pressure,time\n";
      double t = 0;
      // Letter k has six pen-down samples from x = 100k to 100k + 25, then one pen-up sample at
      // 100k + 50. The next letter starts at 100(k + 1), so no two overlap. t runs on over the
      // letters, so the times rise through the whole trial.
      for (std::size_t k = 0; k < c.letters.size(); ++k) {
        for (int i = 0; i < 6; ++i)
          samples +=
              std::to_string(100 * k + 5 * i) + "," + std::to_string(3 * i) + ",9," + std::to_string(t += 0.01) + "\n";
        samples += std::to_string(100 * k + 50) + ",0,0," + std::to_string(t += 0.01) + "\n";
      }
      raw.write("t1.csv", samples);
      const Result r = run({"autocode", raw.str(), coded.file("out"), "--response", "target", "--proposal", proposal});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string characters = coded.read("out/characters.csv");
      EXPECT_EQ(std::count(characters.begin(), characters.end(), '\n'), static_cast<long>(c.letters.size() + 1));
      for (std::size_t k = 0; k < c.letters.size(); ++k)
        EXPECT_NE(characters.find(glyphora::testing::written("\n1,1,1," + c.target + "," + std::to_string(k + 1) + "," +
                                                             c.letters[k] + ",")),
                  std::string::npos)
            << proposal << "\n"
            << characters;
      EXPECT_NE(coded.read("out/trials.csv").find("," + c.target + ",0.500,OK,"), std::string::npos) << proposal;
    }
  }
}

TEST(Cli, AutocodeSavesEveryTrialAsTheWindowWould) {
  glyphora::testing::TempDir raw, coded;
  raw.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,a b,OK,0.500,d,t,t1.csv,\n2,2,x,OK,1.000,d,t,t2.csv,2.5\n3,3,zz,OK,2.000,d,t,t3.csv,\n");
  // Two strokes, at x 0 to 5 and 100 to 105, give two characters for the two letters of "a b"; the
  // blank between the letters is not counted, hence the response ab below.
  raw.write("t1.csv", "x,y,pressure,time\n0,0,0,0.0\n0,0,9,0.1\n5,0,9,0.2\n5,0,0,0.25\n100,0,9,0.3\n105,0,9,0.4\n");
  // The pressure of 2 is above 0 and still does not count as ink, so the trial is saved as empty.
  raw.write("t2.csv", "x,y,pressure,time\n0,0,0,0.0\n3,3,2,0.1\n");  // no ink
  raw.write("t3.csv", "x,y,pressure,time\n0,0,9,0.0\n5,0,9,0.1\n");  // one character for two letters
  const std::string dir = coded.file("out");
  const Result r = run({"autocode", raw.str(), dir, "--response", "target", "--rc", "BadHandwriting"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Coded 3 trials (1 empty) into " + dir + "\n");
  const std::string index = coded.read("out/trials.csv");
  EXPECT_NE(index.find("\n1,1,1,a b,ab,0.500,BadHandwriting,0,"), std::string::npos) << index;
  // An empty trial gets the code empty, not the one given with --rc, and no response.
  EXPECT_NE(
      index.find(glyphora::testing::written("\n2,2,1,x,,1.000,empty,0,trajectory_trial_2_target_2.csv,t,d,2.5\n")),
      std::string::npos);
  // Two letters cannot be given to one character, so the response stays blank; the code from --rc
  // is still saved.
  EXPECT_NE(index.find("\n3,3,1,zz,,2.000,BadHandwriting,"), std::string::npos);

  const Result again = run({"autocode", raw.str(), dir});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, dir + " already holds a trial index; use --overwrite to empty it first, or --resume to go on\n");
  coded.write("out/CV.pdf", "mine");
  const Result overwrite = run({"autocode", raw.str(), dir, "--overwrite"});
  EXPECT_EQ(overwrite.code, 0);
  EXPECT_EQ(coded.read("out/trials.csv").find(",BadHandwriting,"), std::string::npos);  // coded anew
  // A file that is not the session's stays, and is listed.
  EXPECT_EQ(coded.read("out/CV.pdf"), "mine");
  EXPECT_EQ(
      overwrite.out.rfind("Kept " + glyphora::files::join(dir, "CV.pdf") + ": not a file of a coded session\n", 0), 0u)
      << overwrite.out;

  // One writer per folder: a run into a folder another process writes is
  // refused before it reads or deletes anything.
  {
    // The lock is held in this block and released at its end, and the rebuild after the block
    // succeeds for that reason. Although it is taken in the same process, it counts as another
    // writer.
    const glyphora::files::FolderLock other_writer(dir);
    const Result busy = run({"autocode", raw.str(), dir, "--overwrite"});
    EXPECT_EQ(busy.code, 1);
    EXPECT_EQ(busy.err.rfind("The folder " + dir + " is being written by another process", 0), 0u) << busy.err;
    EXPECT_EQ(coded.read("out/CV.pdf"), "mine");
    EXPECT_EQ(run({"rebuild-characters", dir}).code, 1);
    EXPECT_EQ(run({"recreate-strokes", dir}).code, 1);
  }
  EXPECT_EQ(run({"rebuild-characters", dir}).code, 0);

  // Never empties the raw folder, nor a folder whose index is not a coded one.
  EXPECT_EQ(run({"autocode", raw.str(), raw.str(), "--overwrite"}).code, 1);
  glyphora::testing::TempDir other;
  // A trials.csv with these two columns is not taken for a coded index, so --overwrite must not
  // delete it.
  other.write("trials.csv", "trial_id,target\n");
  EXPECT_EQ(run({"autocode", raw.str(), other.str(), "--overwrite"}).code, 1);
  EXPECT_EQ(other.read("trials.csv"), "trial_id,target\n");
  EXPECT_EQ(run({"autocode", raw.str(), dir, "--rc", "Bad code"}).code, 2);
}

TEST(Cli, CodedFolderCommands) {
  glyphora::testing::TempDir a, b;
  // Only the first folder gets responses. The same session coded both ways shows in the tables as
  // a letter in one and an empty cell in the other.
  ASSERT_EQ(run({"autocode", GLYPHORA_SOURCE_DIR "/examples/raw_session", a.str(), "--response", "target"}).code, 0);
  ASSERT_EQ(run({"autocode", GLYPHORA_SOURCE_DIR "/examples/raw_session", b.str()}).code, 0);

  const Result one = run({"characters", a.str()});
  EXPECT_EQ(one.code, 0) << one.err;
  // No block column for one folder; the rows are those of the rebuilt table
  // (the loaded times carry three decimals, the raw ones four).
  EXPECT_EQ(run({"rebuild-characters", a.str()}).code, 0);
  // written gives the printed table the line ends of a saved file, without which the two could
  // differ by platform alone.
  EXPECT_EQ(glyphora::testing::written(one.out), a.read("characters.csv"));

  // One block number for each folder, in order: the rows of a get 7 and those of b get 9. A single
  // number for two folders is refused further down.
  const Result two = run({"characters", a.str(), b.str(), "--blocks", "7", "9", "-o", a.file("all.csv")});
  EXPECT_EQ(two.code, 0) << two.err;
  const std::string all = a.read("all.csv");
  EXPECT_EQ(all.substr(0, 15), "block,trial_id,");
  EXPECT_NE(all.find("\n7,1,1,1,cat,1,c,"), std::string::npos);
  EXPECT_NE(all.find("\n9,1,1,1,cat,1,,"), std::string::npos);
  // The empty responses of the second folder are what autocode saves: read
  // without a word.
  const Result both = run({"characters", a.str(), b.str()});
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.out.find("ERROR"), std::string::npos);
  // The first line end is also the end of the text, so the table has a header and no rows; no
  // sub-trial has this code.
  EXPECT_EQ(run({"characters", a.str(), "--rc", "WrongNumber"}).out.find('\n') + 1,
            run({"characters", a.str(), "--rc", "WrongNumber"}).out.size());  // header only
  EXPECT_EQ(run({"characters", a.str(), b.str(), "--blocks", "1"}).code, 2);

  const Result summary = run({"summary", a.str()});
  EXPECT_EQ(summary.out, "Coded session: " + a.str() +
                             "\nTrials: 11\nSub-trials: 11\nResult codes: OK 11\nCharacters: 49\nPoints: 3241\n");

  EXPECT_EQ(run({"recreate-strokes", a.str()}).code, 0);
  // The strokes are rebuilt into a new file beside strokes.csv, so the saved table is kept and the
  // two can be compared; for an unchanged folder they must be equal.
  EXPECT_EQ(a.read("strokes_new.csv"), a.read("strokes.csv"));
  const Result not_coded = run({"summary", GLYPHORA_SOURCE_DIR "/examples/raw_session"});
  EXPECT_EQ(not_coded.code, 1);
  EXPECT_NE(not_coded.err.find("is not a coded session folder"), std::string::npos);
}

TEST(Cli, OutputThatCannotBeWrittenFailsTheCommand) {
  // Fewer bytes than the summary holds wherever the checkout lies.
  for (const std::size_t accepted : {0, 30}) {
    glyphora::testing::FailingWriter writer(accepted);
    std::ostream out(&writer);
    // run_into is called directly because the failing stream must take the place of the buffer in
    // run. With 0 the first byte fails, with 30 the output breaks off midway; both must end in
    // code 1 and the same message.
    const Result r = run_into(out, {"validate-raw", GLYPHORA_SOURCE_DIR "/examples/raw_session"});
    EXPECT_EQ(r.code, 1) << accepted;
    EXPECT_EQ(r.err, "Cannot write the output; what was written is incomplete\n");
    EXPECT_EQ(writer.written().size(), accepted);
  }
}

TEST(Cli, CharactersTableNeverReplacesItsInputs) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that a user (and Wine) lacks";
#endif
  namespace fs = std::filesystem;
  glyphora::testing::TempDir coded, elsewhere;
  ASSERT_EQ(run({"autocode", GLYPHORA_SOURCE_DIR "/examples/raw_session", coded.str()}).code, 0);
  const std::string strokes = coded.read("strokes.csv");
  // Two other names for files of the session, from outside its folder. Comparing path texts would
  // miss both, so the check has to look at the file behind the name.
  fs::create_symlink(coded.file("strokes.csv"), elsewhere.file("link.csv"));
  fs::create_hard_link(coded.file("trials.csv"), elsewhere.file("hard.csv"));
  // Each pair is the path given to -o and the file named in the message; they differ for the two
  // links. strokes_new.csv does not exist yet and is refused all the same, as recreate-strokes
  // writes under that name.
  const std::pair<std::string, std::string> refused[] = {
      {coded.file("characters.csv"), coded.file("characters.csv")},
      {coded.file("strokes_new.csv"), coded.file("strokes_new.csv")},
      {coded.file("trajectory_trial_1_target_1.csv"), coded.file("trajectory_trial_1_target_1.csv")},
      {coded.file(".glyphora.lock"), coded.file(".glyphora.lock")},
      {elsewhere.file("link.csv"), coded.file("strokes.csv")},
      {elsewhere.file("hard.csv"), coded.file("trials.csv")},
  };
  for (const auto& [output, replaced] : refused) {
    const Result r = run({"characters", coded.str(), "-o", output});
    EXPECT_EQ(r.code, 2) << output;
    EXPECT_EQ(r.err, "Cannot write the table to " + output + ": it would replace " + replaced +
                         ", a file of a folder it is computed from\n");
  }
  EXPECT_EQ(coded.read("strokes.csv"), strokes);
  EXPECT_FALSE(fs::exists(coded.file("strokes_new.csv")));
  // A file of the user's own next to the session may be written (and again).
  for (int i = 0; i < 2; ++i) EXPECT_EQ(run({"characters", coded.str(), "-o", coded.file("measures.csv")}).code, 0);
}

TEST(Cli, AReadOnlyCodedFolderFailsTheCommandAndKeepsItsFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions and users: a read-only folder is another thing on Windows";
#else
  namespace fs = std::filesystem;
  glyphora::testing::TempDir raw, coded;
  // The raw session is copied because its files are handed to another user below, which must not
  // happen to the checkout.
  fs::copy(GLYPHORA_SOURCE_DIR "/examples/raw_session", raw.str(), fs::copy_options::recursive);
  ASSERT_EQ(run({"autocode", raw.str(), coded.str()}).code, 0);
  const std::string characters = coded.read("characters.csv");
  glyphora::testing::hand_to_unprivileged_user(raw.str());
  glyphora::testing::hand_to_unprivileged_user(coded.str());
  // Permission bits do not stop the superuser, so the commands run as a user without privileges,
  // to whom the folders were handed first.
  glyphora::testing::as_unprivileged_user([&] {
    // Reading and entering stay allowed, creating and deleting entries do not: the commands can
    // load the folder and fail when they write.
    fs::permissions(coded.str(), fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* command : {"rebuild-characters", "recreate-strokes"}) {
      const Result r = run({command, coded.str()});
      EXPECT_EQ(r.code, 1) << command;
      EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    }
    const Result again = run({"autocode", raw.str(), coded.str(), "--overwrite"});
    EXPECT_EQ(again.code, 1);
    // Full access is restored once the refusals are checked; the table must then be what it was
    // before.
    fs::permissions(coded.str(), fs::perms::owner_all);
    EXPECT_EQ(coded.read("characters.csv"), characters);
  });
#endif
}

TEST(Cli, AutocodeRefusesAnUnusableTargetIdBeforeWritingAnything) {
  glyphora::testing::TempDir raw, coded;
  raw.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,a,OK,0,d,t,t1.csv,\n2,a|b,b,OK,0,d,t,t2.csv,\n");
  // Both trajectories exist and can be read, so the target id is the one thing wrong. Trial 1 has
  // a usable id and comes first, but the absent trials.csv shows that it was not written either.
  for (const char* name : {"t1.csv", "t2.csv"}) raw.write(name, "x,y,pressure,time\n0,0,5,0.0\n1,0,5,0.01\n");
  const Result r = run({"autocode", raw.str(), coded.str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Invalid parameter target_id in line 3 in " + raw.file("trials.csv") +
                       ": \"a|b\" cannot be part of a file name (it holds the character |, which some systems do "
                       "not allow in file names)\n");
  EXPECT_FALSE(std::filesystem::exists(coded.file("trials.csv")));
}

TEST(Cli, ProgressBarsAreDrawnOnStandardErrorOnlyWhenAsked) {
  glyphora::testing::TempDir raw, coded;
  raw.write("trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,a,OK,0.500,d,t,t1.csv,\n2,2,b,OK,1.000,d,t,t1.csv,\n");
  raw.write("t1.csv", "x,y,pressure,time\n0,0,9,0.0\n5,0,9,0.1\n");
  for (const bool progress : {false, true}) {
    std::ostringstream out, err;
    // The options are filled in and the command is called directly, so the test itself decides
    // whether the bars are drawn.
    glyphora::cli::AutocodeOptions opt;
    opt.raw_dir = raw.str();
    opt.coded_dir = coded.file(progress ? "with" : "without");
    opt.progress = progress;
    ASSERT_EQ(glyphora::cli::autocode(opt, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Coded 2 trials (0 empty) into " + opt.coded_dir + "\n");
    if (!progress) {
      EXPECT_EQ(err.str(), "");
      continue;
    }
    // The bar (the session is read and coded a group at a time: one bar)
    // starts at 0 % and ends at 100 % with its line end.
    const std::string bars = err.str();
    for (const std::string prefix : {"\rCoding:  |"}) {
      const auto first = bars.find(prefix);
      ASSERT_NE(first, std::string::npos) << bars;
      EXPECT_NE(bars.find("| 0.0% ", first), std::string::npos);
      EXPECT_NE(bars.find("| 100.0% \n", first), std::string::npos) << bars;
    }
    std::ostringstream vout, verr;
    EXPECT_EQ(glyphora::cli::validate_raw(raw.str(), vout, verr, true), 0);
    // rfind from 0 asks for a prefix: the loading bar is the first thing on standard error. A
    // carriage return on standard output would mean that a bar had got into the summary.
    EXPECT_EQ(verr.str().rfind("\rLoading:  |", 0), 0u);
    EXPECT_EQ(vout.str().find('\r'), std::string::npos);
  }
}

TEST(Cli, KinematicsGivesOneRowPerUnitWithTheSetsColumns) {
  const std::string example = GLYPHORA_SOURCE_DIR "/examples/raw_session";
  Result r = run({"kinematics", example});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("trial_id,target_id,target,rc,duration_s,on_paper_s,", 0), 0u);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);  // the header and the 11 trials with samples
  for (const char* level : {"character", "stroke"}) {
    r = run({"kinematics", example, "--level", level});
    EXPECT_EQ(r.code, 0) << level;
    EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 30) << level;
  }
  // Durations are differences of times written with four decimals: they
  // show as such, without the binary noise of the subtraction.
  r = run({"kinematics", example, "--level", "character"});
  // On paper and in the air add up to the duration.
  EXPECT_NE(r.out.find("\n1,1,cat,OK,3,,0.4044,0.3388,0.0656,"), std::string::npos) << r.out.substr(0, 600);
  r = run({"kinematics", example, "--set", "bdalab"});
  EXPECT_EQ(r.out.rfind("trial_id,target_id,target,rc,velocity_xy_on_surface_mean,", 0), 0u);
  // A measure without a value leaves its cell empty, and standard error names it with the number
  // of rows concerned; here 11 of 11.
  EXPECT_EQ(r.err.rfind("Empty cells of 11 rows, by measure: writing_stops_mean (11)", 0), 0u) << r.err;
  EXPECT_NE(r.out.find(",writing_stops_count,"), std::string::npos);
  // Several folders are blocks.
  const Result two = run({"kinematics", example, example, "--set", "bdalab"});
  EXPECT_EQ(two.out.rfind("block,trial_id,", 0), 0u);
  EXPECT_NE(two.out.find("\n2,12,"), std::string::npos);
  // Each of these is an option value or a combination that is refused with 2; bdalab and --level
  // stroke are both known but do not go together.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--set", "other"},
                                                               {"--level", "word"},
                                                               {"--set", "bdalab", "--level", "stroke"},
                                                               {"--resolution", "0"},
                                                               {"--resolution", "fine"}}) {
    std::vector<std::string> args = {"kinematics", example};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(run(args).code, 2) << bad[1];
  }
  // A coded folder is measured on the coder's characters and strokes.
  glyphora::testing::TempDir coded;
  ASSERT_EQ(run({"autocode", example, coded.str(), "--overwrite", "--response", "target"}).code, 0);
  r = run({"kinematics", coded.str(), "--level", "character", "--resolution", "254lpi"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("trial_id,sub_trial_num,target_id,target,rc,char_num,char,duration_s,", 0), 0u);
  EXPECT_NE(r.out.find("\n1,1,1,cat,OK,1,c,"), std::string::npos);
  EXPECT_NE(r.out.find(",path_length_mm,"), std::string::npos);
  r = run({"kinematics", coded.str(), "--level", "stroke"});
  EXPECT_NE(r.out.find("\n1,1,1,cat,OK,0,1,0,"), std::string::npos);  // the in-air stroke before the first character
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  EXPECT_EQ(r.out.find("inf"), std::string::npos);
  // The set bdalab works on a raw folder but not on a coded one. The options are well formed, so
  // the code is 1 and not 2.
  EXPECT_EQ(run({"kinematics", coded.str(), "--set", "bdalab"}).code, 1);
  // The characters table takes the character-level measures after its own.
  const Result table = run({"characters", coded.str()});
  const Result with = run({"characters", coded.str(), "--kinematics"});
  ASSERT_EQ(with.code, 0) << with.err;
  EXPECT_NE(with.out.find(",extends,duration_s,on_paper_s,"), std::string::npos);
  EXPECT_EQ(std::count(with.out.begin(), with.out.end(), '\n'), std::count(table.out.begin(), table.out.end(), '\n'));
}

// The letters proposal from the command line: segment and autocode cut one
// continuous stroke into the target's two letters; the coded folder keeps
// the choice, a resumed run goes on with it and refuses another.
TEST(Cli, TheLettersProposalIsKeptWithTheCodedFolder) {
  glyphora::testing::TempDir raw, first, coded;
  // Two arches joined at the baseline in one stroke: "nn".
  std::string nn = "x,y,pressure,time\n";
  // The height 40 * |sin(pi * i / 60)| is 0 at i = 0, 60 and 120 and 40 at i = 30 and 90: two
  // arches that meet at x = 60. The pressure stays at 200, so no lift helps to find the boundary.
  for (int i = 0; i <= 120; ++i)
    nn += std::to_string(i) + "," + std::to_string(static_cast<int>(40 * std::abs(std::sin(3.14159265 * i / 60)))) +
          ",200," + std::to_string(i / 100.0) + "\n";
  const std::string header =
      "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";
  // Both folders hold the same recordings, but first lists trial 1 alone: it plays the session as
  // it stood before the second trial.
  for (auto* dir : {&raw, &first}) {
    dir->write("t1.csv", nn);
    dir->write("t2.csv", nn);
  }
  raw.write("trials.csv", header + "1,1,nn,OK,0,d,t,t1.csv,\n2,2,nn,OK,1,d,t,t2.csv,\n");
  first.write("trials.csv", header + "1,1,nn,OK,0,d,t,t1.csv,\n");

  const Result letters = run({"segment", raw.str(), "--trial", "1", "--proposal", "letters"});
  EXPECT_EQ(letters.code, 0) << letters.err;
  EXPECT_NE(letters.out.find("\n1,2,"), std::string::npos) << letters.out;  // a second character
  // Without the letters proposal the single stroke remains one character, so the second one above
  // comes from the proposal.
  EXPECT_EQ(run({"segment", raw.str(), "--trial", "1"}).out.find("\n1,2,"), std::string::npos);
  EXPECT_EQ(run({"segment", raw.str(), "--proposal", "cursive"}).code, 2);

  const std::string whole = coded.file("whole"), resumed = coded.file("resumed");
  ASSERT_EQ(run({"autocode", raw.str(), whole, "--proposal", "letters", "--response", "target"}).code, 0);
  EXPECT_EQ(coded.read("whole/coding.json"), "{\"proposal\": \"letters\"}\n");
  // The response nn is filled in because there are two characters for two letters; one character
  // would have left it blank.
  EXPECT_NE(coded.read("whole/trials.csv").find("\n1,1,1,nn,nn,"), std::string::npos) << coded.read("whole/trials.csv");
  ASSERT_EQ(run({"autocode", first.str(), resumed, "--proposal", "letters", "--response", "target"}).code, 0);
  const Result other = run({"autocode", raw.str(), resumed, "--resume", "--proposal", "default"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.err, resumed + " was coded with the letters proposal; resume it with that one, or use --overwrite\n");
  // No --proposal here: the kept choice applies. Trial 1 comes from the first run and trial 2 from
  // this one, and the four files must equal those of the folder coded in one go.
  ASSERT_EQ(run({"autocode", raw.str(), resumed, "--resume", "--response", "target"}).code, 0);
  for (const char* f : {"trials.csv", "strokes.csv", "characters.csv", "coding.json"})
    EXPECT_EQ(coded.read(std::string("resumed/") + f), coded.read(std::string("whole/") + f)) << f;
  // A join convention is kept too, and a resume goes on with it.
  ASSERT_EQ(run({"autocode", raw.str(), whole, "--overwrite", "--proposal", "letters", "--join", "top"}).code, 0);
  EXPECT_EQ(coded.read("whole/coding.json"), "{\"proposal\": \"letters\", \"join\": \"top\"}\n");
  // foot contradicts the kept top and is refused; without --join the resume goes on with top.
  EXPECT_EQ(run({"autocode", raw.str(), whole, "--resume", "--join", "foot"}).code, 1);
  EXPECT_EQ(run({"autocode", raw.str(), whole, "--resume"}).code, 0);
  EXPECT_EQ(coded.read("whole/coding.json"), "{\"proposal\": \"letters\", \"join\": \"top\"}\n");
  // The default proposal leaves no such file.
  ASSERT_EQ(run({"autocode", raw.str(), whole, "--overwrite"}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(whole + "/coding.json"));
}

// The corrections per trial of agree's one-row summary table.
static double corrections_per_trial(const std::string& table) {
  const std::string header = table.substr(0, table.find('\n')), row = table.substr(header.size() + 1);
  const auto cell = [](const std::string& line, std::size_t k) {
    std::size_t at = 0;
    // Steps past k commas. For the line a,b,c and k = 1, at becomes 2 and the cell is b; after the
    // last comma find gives npos and substr runs to the end of the text.
    for (std::size_t i = 0; i < k; ++i) at = line.find(',', at) + 1;
    return line.substr(at, line.find(',', at) - at);
  };
  // Counts columns until the name matches, so the table must hold this column. The same position
  // is then read from the row, which needs cells without commas in front of it.
  std::size_t k = 0;
  while (cell(header, k) != "corrections_per_trial") ++k;
  return std::stod(cell(row, k));
}

// A letters model learned from a coded folder's words proposes for raw
// folders wherever the letters proposal does, is kept with the folder that
// autocode codes with it, and a damaged one is refused before anything
// is written.
TEST(Cli, ALettersModelIsLearnedProposesAndStaysWithItsFolder) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 30;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("coded"), "--proposal", "letters", "--response", "target"}).code,
            0);
  const Result learned = run({"learn", dir.file("coded"), "-o", dir.file("model.json"), "--rounds", "20"});
  // A build without the learning library (Windows) proposes with a model
  // all the same: one made here, scoring every lift as a letter's start.
  const bool learning = learned.err.find("not part of this build") == std::string::npos;
  if (learning) {
    ASSERT_EQ(learned.code, 0) << learned.err;
    EXPECT_NE(learned.out.find("Learned " + dir.file("model.json") + " from "), std::string::npos) << learned.out;
    const auto model = glyphora::coding::read_letters_model(dir.file("model.json"));
    EXPECT_EQ(model.features, glyphora::coding::letters_feature_names());
    EXPECT_GT(model.words, 20u);
    EXPECT_EQ(model.trees.size(), 20u);
    EXPECT_EQ(run({"learn", dir.file("raw"), "-o", dir.file("x.json")}).code, 1);  // words to learn from are coded
  } else {
    EXPECT_EQ(learned.code, 1);
    glyphora::coding::LettersModel made;
    made.features = glyphora::coding::letters_feature_names();
    // The features are the names the code itself lists, as those of a learned model must be above.
    // From the next read on, both kinds of build go on with the same file.
    made.trees.push_back({{0, -1, -1}, {0.5f, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0, 2.0, -2.0}});
    dir.write("model.json", glyphora::coding::letters_model_text(made));
  }
  const auto model = glyphora::coding::read_letters_model(dir.file("model.json"));

  const Result segmented = run({"segment", dir.file("raw"), "--model", dir.file("model.json")});
  ASSERT_EQ(segmented.code, 0) << segmented.err;
  const Result agree = run(
      {"agree", dir.file("coded"), dir.file("raw"), "--model", dir.file("model.json"), "-o", dir.file("agree.csv")});
  ASSERT_EQ(agree.code, 0) << agree.err;
  if (learning) {
    // Learned from the proposal's own coding, the model proposes it again
    // (nearly: a coder corrects almost nothing).
    EXPECT_LT(corrections_per_trial(dir.read("agree.csv")), 0.5) << dir.read("agree.csv");
  }
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"kinematics"}, {"export", "--table", "characters"}, {"characters"}}) {
    std::vector<std::string> args = command;
    // The folder goes in right after the command name and the model at the end, giving for example
    // export, the raw folder, --table characters, --model and its file.
    args.insert(args.begin() + 1, dir.file("raw"));
    args.insert(args.end(), {"--model", dir.file("model.json")});
    EXPECT_EQ(run(args).code, 0) << command[0];
  }

  // Kept with the folder coded with it; resuming goes on with it.
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("with-model"), "--model", dir.file("model.json")}).code, 0);
  EXPECT_EQ(dir.read("with-model/coding.json"), "{\"proposal\": \"letters\", \"model\": \"letters_model.json\"}\n");
  // The folder keeps its own copy of the model under a fixed name, so the resume below needs no
  // --model.
  EXPECT_EQ(dir.read("with-model/letters_model.json"), dir.read("model.json"));
  EXPECT_EQ(run({"autocode", dir.file("raw"), dir.file("with-model"), "--resume"}).code, 0);
  // The changed model is a valid one that differs in its word count alone, so the refusal shows
  // that the contents are compared and not just the presence of a model.
  dir.write("other.json", glyphora::coding::letters_model_text([&] {
              auto m = model;
              m.words = 1;
              return m;
            }()));
  const Result other =
      run({"autocode", dir.file("raw"), dir.file("with-model"), "--resume", "--model", dir.file("other.json")});
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("and its letters model"), std::string::npos) << other.err;
  // Overwriting without --model goes back to the default proposal, and the kept model must go with
  // the old coding.
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("with-model"), "--overwrite"}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("with-model/letters_model.json")));

  // A damaged model is refused, naming it, and nothing is written.
  dir.write("bad.json", "{\"format\": \"glyphora letters model\", \"version\": 1");
  const Result bad = run({"segment", dir.file("raw"), "--model", dir.file("bad.json")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("Cannot read the letters model " + dir.file("bad.json")), std::string::npos) << bad.err;
  // The model is read before the output folder is made, as the folder's absence shows.
  EXPECT_EQ(run({"autocode", dir.file("raw"), dir.file("never"), "--model", dir.file("bad.json")}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
}

// Learned from a coding that begins letters at the foot of their joins (or
// at the top), the model proposes that convention: a coder would correct
// far less than after the hand-set rule by the letter.
TEST(Cli, ALearnedModelTakesTheConventionOfTheCodingItLearnedFrom) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 40;
  options.seed = 11;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  for (const std::string join : {"foot", "top"}) {
    const std::string coded = dir.file("coded-" + join), model = dir.file(join + ".json");
    // The coding follows one join convention; the raw words are the same in both rounds, so the
    // two models differ by the coding they learned from.
    ASSERT_EQ(
        run({"autocode", dir.file("raw"), coded, "--proposal", "letters", "--join", join, "--response", "target"}).code,
        0);
    const Result learned = run({"learn", coded, "-o", model, "--rounds", "50"});
    // GTEST_SKIP returns from the test, so a build without learning stops in the first round.
    if (learned.err.find("not part of this build") != std::string::npos) GTEST_SKIP() << "no learning in this build";
    ASSERT_EQ(learned.code, 0) << learned.err;
    // No --join is given, so the hand-set rule is compared with a coding that follows another
    // convention.
    ASSERT_EQ(run({"agree", coded, dir.file("raw"), "--proposal", "letters", "-o", dir.file("hand.csv")}).code, 0);
    ASSERT_EQ(run({"agree", coded, dir.file("raw"), "--model", model, "-o", dir.file("learned.csv")}).code, 0);
    const double hand = corrections_per_trial(dir.read("hand.csv"));
    const double learned_corrections = corrections_per_trial(dir.read("learned.csv"));
    // Without this lower bound the next check would prove little: the hand-set rule has to miss
    // the convention clearly, with over 0.8 corrections per trial, for under 0.3 to be a gain.
    EXPECT_GT(hand, 0.8) << join;
    EXPECT_LT(learned_corrections, 0.3) << join;
  }
}

// Every command that reads a raw folder's trials as sub-trials takes the
// same --proposal and --overlap: on joined-up words the letters proposal
// gives a character a letter where the default gives far fewer, and the
// picture commands draw what the proposal made.
TEST(Cli, EveryReaderOfARawFolderTakesTheProposal) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 6;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  std::size_t letters = 0;
  for (const auto& t : glyphora::rawsession::load_session(dir.file("raw")).trials())
    letters += glyphora::coding::target_letters(t->stimulus).letters.size();
  const auto rows = [](const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  };
  for (const std::string proposal : {"default", "letters"}) {
    const Result k = run({"kinematics", dir.file("raw"), "--level", "character", "--proposal", proposal});
    ASSERT_EQ(k.code, 0) << k.err;
    const Result e = run({"export", dir.file("raw"), "--table", "characters", "--proposal", proposal});
    ASSERT_EQ(e.code, 0) << e.err;
    const Result c = run({"characters", dir.file("raw"), "--proposal", proposal});
    ASSERT_EQ(c.code, 0) << c.err;
    for (const Result* r : {&k, &e, &c}) {
      if (proposal == "letters")
        EXPECT_EQ(rows(r->out), letters);
      else
        EXPECT_LT(rows(r->out), letters / 2);
    }
  }
  // The same proposal, from the raw folder or coded by it: the same picture.
  ASSERT_EQ(run({"autocode", dir.file("raw"), dir.file("coded"), "--proposal", "letters"}).code, 0);
  // Cuts each line, header included, after its tenth field, so the rounded times are left out of
  // the comparison. The loop ends because the last line end puts at exactly on table.size().
  const auto places = [](const std::string& table) {  // the saved times are rounded to the millisecond
    std::string out;
    for (std::size_t at = 0; at < table.size(); at = table.find('\n', at) + 1) {
      std::size_t end = at;
      for (int field = 0; field < 10; ++field) end = table.find(',', end) + 1;
      out += table.substr(at, end - at) + '\n';
    }
    return out;
  };
  EXPECT_EQ(places(run({"characters", dir.file("raw"), "--proposal", "letters"}).out),
            places(run({"characters", dir.file("coded")}).out));
  // The coded folder is drawn from its saved characters: default is given for it, and the picture
  // must still be that of the letters proposal.
  for (const auto& [folder, proposal, name] :
       {std::tuple{"raw", "letters", "raw-letters"}, {"coded", "default", "coded"}, {"raw", "default", "raw-default"}})
    ASSERT_EQ(run({"render", dir.file(folder), "--trial", "2", "--proposal", proposal, "-o",
                   dir.file(std::string(name) + ".svg")})
                  .code,
              0);
  const auto drawing = [&](const std::string& name) {  // the title names the sub-trial of a coded folder
    std::string svg = dir.read(name);
    const std::size_t title = svg.find("<title>");
    // Removes the text from the title tag to the end of its line, the one place where the two
    // pictures may differ.
    return svg.erase(title, svg.find('\n', title) - title);
  };
  EXPECT_TRUE(drawing("raw-letters.svg") == drawing("coded.svg"));
  EXPECT_FALSE(drawing("raw-letters.svg") == drawing("raw-default.svg"));
  ASSERT_EQ(run({"report", dir.file("raw"), "--proposal", "letters", "-o", dir.file("letters.html")}).code, 0);
  ASSERT_EQ(run({"report", dir.file("raw"), "-o", dir.file("default.html")}).code, 0);
  EXPECT_NE(dir.read("letters.html"), dir.read("default.html"));
  // A tighter overlap changes the default proposal alike everywhere.
  const Result loose = run({"export", dir.file("raw"), "--table", "characters", "--overlap", "0.95"});
  ASSERT_EQ(loose.code, 0) << loose.err;
  EXPECT_EQ(run({"kinematics", dir.file("raw"), "--proposal", "letters", "--overlap", "1.5"}).code, 2);
}

// A stroke written back over the word (the letters proposal gives it to the
// letter under it, as a character extending that letter) takes that
// letter's letter in every reader of the coded folder: no count mismatch is
// reported, and every ink sample of the samples table names its letter.
TEST(Cli, ALetterExtendedByALaterStrokeKeepsItsLetterInTheSamplesTable) {
  glyphora::testing::TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  // 100 trials of 1000 samples with a fixed seed: the session has to contain a stroke written back
  // over a word, which the check on characters.csv confirms.
  options.n_trials = 100;
  options.samples_per_trial = 1000;
  options.seed = 3;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  ASSERT_EQ(run({"autocode", "--proposal", "letters", "--response", "target", dir.file("raw"), dir.file("coded")}).code,
            0);
  // Some character extends the first (the table's lines end in either way).
  const std::string characters = dir.read("coded/characters.csv");
  // extends is the last column, so a row ending in 1 is a character that extends the first.
  // Without such a row the rest of the test would prove nothing.
  ASSERT_TRUE(characters.find(",1\n") != std::string::npos || characters.find(",1\r\n") != std::string::npos);
  const Result exported = run({"export", dir.file("coded"), "--table", "samples", "-o", dir.file("samples.tsv")});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out.find("ERROR"), std::string::npos) << exported.out;
  std::istringstream table(dir.read("samples.tsv"));
  std::string line;
  std::getline(table, line);
  std::size_t ink = 0, unnamed = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    // Indices count from 0: cells[8] marks ink, cells[5] is 0 for samples outside a character, and
    // cells[6] is the letter. getline drops an empty cell at the end of a line, so the size is
    // checked before indexing.
    if (cells.size() < 9 || cells[8] != "1" || cells[5] == "0") continue;  // ink of a character
    ++ink;
    unnamed += cells[6].empty();
  }
  // More than 50,000 samples must have been looked at, so that the zero below does not come from
  // an empty count.
  EXPECT_GT(ink, 50000u);
  EXPECT_EQ(unnamed, 0u);
}
