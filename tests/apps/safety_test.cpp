// What the commands must never do to a user's data: re-save a coder's
// trials, replace what an output should write through, replace a folder the
// user prepared, or rewrite tables from files that disagree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/sysmacros.h>

#include "common/files.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using glyphora::testing::run_cli;
using glyphora::testing::TempDir;

namespace {

const std::string example = std::string(GLYPHORA_SOURCE_DIR) + "/examples/raw_session";

// Every file of a folder but the lock, by name.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != ".glyphora.lock")
      files[e.path().filename().string()] = glyphora::files::read_file(e.path().string());
  return files;
}

}  // namespace

TEST(Safety, ResumeCodesOnlyTrialsWithoutARowAndKeepsTheCodersWork) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded, "--rc", "Motor"}).code, 0);
  // A coder's own result and response on the last trial of the index.
  std::string index = glyphora::files::read_file(coded + "/trials.csv");
  const std::size_t last = index.rfind("\n11,");
  ASSERT_NE(last, std::string::npos);
  index.replace(index.find(",Motor,", last), 7, ",WrongNumber,");
  glyphora::files::replace_file(coded + "/trials.csv", index);
  const auto before = contents(coded);
  const auto r = run_cli({"autocode", example, coded, "--resume"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(contents(coded), before);
  // A trial without a row is coded; the others stay as they were.
  index.erase(index.find("\n3,"), index.find('\n', index.find("\n3,") + 1) - index.find("\n3,"));
  glyphora::files::replace_file(coded + "/trials.csv", index);
  ASSERT_EQ(run_cli({"autocode", example, coded, "--resume"}).code, 0);
  const std::string resumed = glyphora::files::read_file(coded + "/trials.csv");
  EXPECT_NE(resumed.find(",WrongNumber,"), std::string::npos);
  EXPECT_NE(resumed.find("\n3,"), std::string::npos);
}

// A run stopped before its first trial was saved leaves the folder's
// proposal: the resumed run codes with it, byte for byte as a run that was
// never stopped.
TEST(Safety, ResumeAfterAnEarlyStopKeepsTheFoldersProposal) {
  TempDir dir;
  ASSERT_EQ(run_cli({"autocode", "--proposal", "letters", example, dir.file("whole")}).code, 0);
  dir.write("resumed/coding.json", "{\"proposal\": \"letters\"}\n");
  const auto r = run_cli({"autocode", "--resume", example, dir.file("resumed")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(contents(dir.file("resumed")), contents(dir.file("whole")));
  EXPECT_EQ(run_cli({"autocode", "--resume", "--proposal", "default", example, dir.file("resumed")}).code, 1);
}

// A table of a coded folder that is a link (planted, or dangling) is never
// written through: the command fails naming it, and nothing outside the
// folder is created or changed.
TEST(Safety, ATableThatIsALinkIsNeverWrittenThrough) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  fs::create_directories(coded);
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("outside/new.csv"), coded + "/trials.csv"));
  fs::create_directories(dir.file("outside"));
  auto r = run_cli({"autocode", example, coded});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("outside/new.csv")));

  fs::remove_all(coded);
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  for (const char* table : {"strokes.csv", "characters.csv", "trials.csv"}) {
    const std::string kept = dir.file(std::string("outside/") + table);
    fs::copy_file(coded + "/" + table, kept, fs::copy_options::overwrite_existing);
    fs::remove(coded + "/" + table);
    ASSERT_TRUE(glyphora::testing::make_symlink(kept, coded + "/" + table));
  }
  // A trial without its row makes the resumed run write.
  std::string index = glyphora::files::read_file(dir.file("outside/trials.csv"));
  index.erase(index.find("\n3,"), index.find('\n', index.find("\n3,") + 1) - index.find("\n3,"));
  glyphora::files::replace_file(dir.file("outside/trials.csv"), index);
  const auto before = contents(dir.file("outside"));
  r = run_cli({"autocode", example, coded, "--resume"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(contents(dir.file("outside")), before);

  // Commands that rewrite a table whole put a file of the folder's own in
  // the link's place; what the link led to stays as it was.
  fs::remove_all(coded);
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  fs::rename(coded + "/characters.csv", dir.file("outside/characters.csv"));
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("outside/characters.csv"), coded + "/characters.csv"));
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("outside/strokes_new.csv"), coded + "/strokes_new.csv"));
  const auto outside = contents(dir.file("outside"));
  for (const char* command : {"rebuild-characters", "recreate-strokes"}) {
    r = run_cli({command, coded});
    EXPECT_EQ(r.code, 0) << command << ": " << r.err;
  }
  EXPECT_EQ(contents(dir.file("outside")), outside);
  for (const char* table : {"characters.csv", "strokes_new.csv"}) {
    EXPECT_FALSE(fs::is_symlink(coded + "/" + table)) << table;
    EXPECT_TRUE(fs::is_regular_file(coded + "/" + table)) << table;
  }
}

TEST(Safety, OutputsWriteThroughFifosAndLinksAndReportAFailedWrite) {
  TempDir dir;
  const std::string fifo = dir.file("table.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = glyphora::files::read_file(fifo); });
  const auto r = run_cli({"kinematics", example, "-o", fifo});
  reader.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(received.rfind("trial_id,target_id,target,rc,duration_s,", 0), 0u) << received.substr(0, 80);
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A link to a regular file: the file is written, the link stays.
  dir.write("report.html", "old");
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("report.html"), dir.file("latest.html")));
  ASSERT_EQ(run_cli({"report", example, "-o", dir.file("latest.html")}).code, 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("latest.html")));
  EXPECT_NE(dir.read("report.html").find("<html"), std::string::npos);
  // A full device made here: the command fails and the node stays a node.
  const std::string full = dir.file("full");
  if (::geteuid() == 0 && ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    const int fd = ::open(full.c_str(), O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"report", example, "-o", full},
            std::vector<std::string>{"export-inkml", example, "-o", full},
            std::vector<std::string>{"characters", dir.file("none"), "-o", full}}) {
        const auto failed = run_cli(args);
        EXPECT_EQ(failed.code, 1) << args[0];
        EXPECT_TRUE(fs::is_character_file(full)) << args[0];
      }
    }
  }
}

// A table written to a descriptor (here through links made in the test's
// folder to a descriptor the test holds) gets no sidecar beside any of the
// links; two outputs that are one file, however named, are refused before
// anything is written; a lock or a journal of ours is never written over.
TEST(Safety, OutputsLandNeitherBesideAStreamNorOnEachOtherNorOnOurBookkeeping) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  {
    const int fd = ::open(dir.file("held.tsv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(glyphora::testing::make_symlink("/proc/self/fd/" + std::to_string(fd), dir.file("fd-link")));
    ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("fd-link"), dir.file("out.tsv")));
    for (const char* out : {"fd-link", "out.tsv"}) {
      const auto r = run_cli({"export", coded, "--table", "trials", "-o", dir.file(out)});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err.find(".json"), std::string::npos) << r.err;
    }
    ::close(fd);
    EXPECT_EQ(dir.read("held.tsv").rfind("block\tsession\t", 0), 0u);
    for (const char* sidecar : {"fd-link.json", "out.json", "held.json"}) EXPECT_FALSE(fs::exists(dir.file(sidecar)));
  }
  fs::create_directories(dir.file("sub"));
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("one.csv"), dir.file("sub/to-one.csv")));  // not there yet
  const std::vector<std::vector<std::string>> twice = {
      {"agree", coded, coded, "-o", dir.file("one.csv"), "--per-trial", dir.file("nowhere/../one.csv")},
      {"agree", coded, coded, "-o", dir.file("one.csv"), "--per-trial", dir.file("sub/to-one.csv")},
      {"export", coded, "--table", "trials", "-o", dir.file("t.tsv"), "--sidecar", dir.file("sub/../t.tsv")}};
  for (const auto& args : twice) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2) << args.back() << r.err;
    EXPECT_EQ(r.err.find("Wrote"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("one.csv")));
  EXPECT_FALSE(fs::exists(dir.file("t.tsv")));
  // Another folder's lock and journal, named or through a link.
  dir.write("other/.glyphora.lock", "");
  dir.write("other/.glyphora-saving", "journal");
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("other/.glyphora-saving"), dir.file("j.csv")));
  const std::vector<std::vector<std::string>> bookkeeping = {
      {"export", coded, "--table", "trials", "-o", dir.file("other/.glyphora.lock")},
      {"agree", coded, coded, "--per-trial", dir.file("other/.glyphora-saving")},
      {"kinematics", coded, "-o", dir.file("other/.glyphora.lock")},
      {"characters", coded, "-o", dir.file("j.csv")},
      {"report", coded, "-o", dir.file("other/.glyphora-saving")}};
  for (const auto& args : bookkeeping) {
    const auto r = run_cli(args);
    EXPECT_NE(r.code, 0) << args[0];
    EXPECT_NE(r.err.find("bookkeeping"), std::string::npos) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(dir.read("other/.glyphora.lock"), "");
  EXPECT_EQ(dir.read("other/.glyphora-saving"), "journal");
}

TEST(Safety, ImportFillsAPreparedFolderInPlaceAndWritesThroughALink) {
  TempDir dir;
  const std::string svc = dir.write("word.svc", "2\n1 2 0 1 0 0 5\n3 4 10 1 0 0 6\n");
  // A folder with its own mode (and, as root, its own group) keeps them.
  const std::string prepared = dir.file("prepared");
  fs::create_directory(prepared);
  ::chmod(prepared.c_str(), 02770);
  if (::geteuid() == 0) (void)!::chown(prepared.c_str(), 0, 65534);
  struct stat before {};
  ASSERT_EQ(::stat(prepared.c_str(), &before), 0);
  auto r = run_cli({"import", "svc", svc, prepared});
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat after {};
  ASSERT_EQ(::stat(prepared.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 02770u);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_TRUE(fs::exists(prepared + "/trials.csv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(prepared), {}), 5);  // its files and description, no work folder
  // A link to an empty folder: the folder is filled, the link stays.
  fs::create_directory(dir.file("real"));
  ASSERT_TRUE(glyphora::testing::make_symlink(dir.file("real"), dir.file("via-link")));
  r = run_cli({"import", "svc", svc, dir.file("via-link")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("via-link")));
  EXPECT_TRUE(fs::exists(dir.file("real/trials.csv")));
}

TEST(Safety, LeftoversOfKilledRunsAreRemovedByTheNextRunAndNothingElse) {
  TempDir dir;
  const std::string svc = dir.write("word.svc", "1\n1 2 0 1 0 0 5\n");
  dir.write(".out.import-1f2e3d/trajectory_trial_1_target_1.csv", "x\n");
  dir.write(".out.import-notours/keep.txt", "mine");
  ASSERT_EQ(run_cli({"import", "svc", svc, dir.file("out")}).code, 0);
  EXPECT_FALSE(fs::exists(dir.file(".out.import-1f2e3d")));
  EXPECT_TRUE(fs::exists(dir.file(".out.import-notours/keep.txt")));

  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  dir.write("coded/.characters.csv.tmp-5a5a", "cut short");
  dir.write("coded/.notes.txt.tmp-5a5a", "mine");
  ASSERT_EQ(run_cli({"rebuild-characters", coded}).code, 0);
  EXPECT_FALSE(fs::exists(coded + "/.characters.csv.tmp-5a5a"));
  EXPECT_TRUE(fs::exists(coded + "/.notes.txt.tmp-5a5a"));
}

// An import into a prepared folder killed while it moved its files in: the
// next import removes exactly what the killed one moved (listed in its work
// folder and gone from it) and fills the folder; a file of the user's is
// never removed, and a session whose index was moved in is whole and kept.
TEST(Safety, AnImportKilledWhileMovingInIsUndoneByTheNext) {
  TempDir dir;
  const std::string svc = dir.write("word.svc", "1\n1 2 0 1 0 0 5\n");
  const auto killed_in = [&](const std::string& folder, const std::vector<std::string>& moved) {
    const std::string work = folder + "/.glyphora-import-5e1f";
    const std::vector<std::string> all = {"trajectory_trial_1_target_1.csv", "Original_targets_file_copy.csv",
                                          "remaining_targets.csv", "trials.csv"};
    std::string list;
    for (const auto& name : all) {
      list += name + "\n";
      const bool gone = std::find(moved.begin(), moved.end(), name) != moved.end();
      dir.write((gone ? folder : work).substr(dir.str().size() + 1) + "/" + name, "old " + name + "\n");
    }
    dir.write(work.substr(dir.str().size() + 1) + "/moving-in", list);
  };
  const auto names = [](const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  const std::string a = dir.file("a");
  killed_in(a, {"trajectory_trial_1_target_1.csv", "Original_targets_file_copy.csv"});
  auto r = run_cli({"import", "svc", svc, a});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(names(a), (std::vector<std::string>{"Original_targets_file_copy.csv", "remaining_targets.csv",
                                                "session.json", "trajectory_trial_1_target_1.csv", "trials.csv"}));
  EXPECT_EQ(dir.read("a/trials.csv").find("old"), std::string::npos);
  EXPECT_EQ(run_cli({"validate-raw", a}).code, 0);

  const std::string b = dir.file("b");
  killed_in(b, {"trajectory_trial_1_target_1.csv"});
  dir.write("b/notes.txt", "mine");
  r = run_cli({"import", "svc", svc, b});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(b + " already exists and is not an empty folder"), std::string::npos) << r.err;
  EXPECT_EQ(names(b), (std::vector<std::string>{"notes.txt"}));

  const std::string c = dir.file("c");
  killed_in(c, {"trajectory_trial_1_target_1.csv", "Original_targets_file_copy.csv", "remaining_targets.csv",
                "trials.csv"});
  r = run_cli({"import", "svc", svc, c});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(names(c), (std::vector<std::string>{"Original_targets_file_copy.csv", "remaining_targets.csv",
                                                "trajectory_trial_1_target_1.csv", "trials.csv"}));
}

TEST(Safety, AHandEditedCodedFolderIsReportedAndNotRewritten) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  // Trial 2's stroke 2 loses its row in strokes.csv.
  std::string strokes = dir.read("coded/strokes.csv");
  const std::size_t row = strokes.find("\n2,1,1,2,1\n");
  ASSERT_NE(row, std::string::npos) << strokes;
  strokes.erase(row, 10);
  glyphora::files::replace_file(coded + "/strokes.csv", strokes);
  const std::string characters = dir.read("coded/characters.csv");
  const auto r = run_cli({"rebuild-characters", coded});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Not rewriting " + coded + "/characters.csv: the folder's files disagree (1 problem), first: "
                       "trial 2 (sub-trial 1): " + coded +
                       "/trajectory_trial_2_target_2.csv holds "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("points of stroke 2, which strokes.csv does not list"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("coded/characters.csv"), characters);
  // Every command that reads the folder refuses it the same way: a table
  // without stroke 2's points would be wrong without a sign.
  const auto k = run_cli({"kinematics", coded});
  EXPECT_EQ(k.code, 1) << k.err;
  EXPECT_EQ(k.out, "");
  EXPECT_NE(k.err.find("The coded folder " + coded + " is inconsistent (1 problem), first: trial 2 (sub-trial 1)"),
            std::string::npos)
      << k.err;
}

// A trial whose trajectory file holds only its header cannot be read: every
// command that reads the folder refuses it the same way, naming the trial,
// and writes no output.
TEST(Safety, AnUnreadableTrialIsRefusedByEveryCommand) {
  TempDir dir;
  const std::string coded = dir.file("coded"), other = dir.file("other");
  ASSERT_EQ(run_cli({"autocode", example, coded, "--response", "target"}).code, 0);
  ASSERT_EQ(run_cli({"autocode", example, other, "--response", "target"}).code, 0);
  const std::string trajectory = coded + "/trajectory_trial_10_target_10.csv";
  const std::string text = glyphora::files::read_file(trajectory);
  glyphora::files::replace_file(trajectory, text.substr(0, text.find('\n') + 1));
  const std::string out = dir.file("out");
  const std::string refusal = "The coded folder " + coded + " is inconsistent (1 problem), first: trial 10 (sub-trial 1): " +
                              trajectory + " holds no points\n";
  const std::vector<std::vector<std::string>> commands = {
      {"export", coded, "--table", "samples", "-o", out},
      {"export", coded, "--table", "characters", "-o", out},
      {"kinematics", coded, "-o", out},
      {"characters", coded, "-o", out},
      {"summary", coded},
      {"report", coded, other, "-o", out},
      {"report", other, coded, "-o", out},
      {"agree", coded, other},
      {"agree", other, coded},
      {"agree", coded, example, "--proposal", "default"},
      {"render", coded, "--trial", "1", "-o", out + ".svg"},
      {"export-inkml", coded, "-o", out},
  };
  for (const auto& args : commands) {
    const auto r = run_cli(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(r.code, 1) << line;
    EXPECT_TRUE(r.err.ends_with(refusal)) << line << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << line;
    EXPECT_FALSE(fs::exists(out + ".svg")) << line;
  }
  const auto rebuilt = run_cli({"recreate-strokes", coded});
  EXPECT_EQ(rebuilt.code, 1);
  EXPECT_NE(rebuilt.err.find(trajectory + " holds no points (trial #10, sub-trial 1)"), std::string::npos) << rebuilt.err;
  EXPECT_FALSE(fs::exists(coded + "/strokes_new.csv"));
}

TEST(Safety, TimesGoingBackwardLeaveTimeMeasuresEmptyNeverNegative) {
  TempDir dir;
  const std::string csv = dir.write("back.csv", "x,y,pressure,time\n0,0,9,0\n10,0,9,0.5\n20,0,9,0.01\n30,0,9,0.02\n"
                                                "40,0,9,0.03\n50,0,9,0.04\n60,0,9,0.05\n");
  const auto imported = run_cli({"import", "csv", csv, dir.file("raw")});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_NE(imported.err.find("WARNING " + csv + ": the time goes backward 1 times, first at sample 3 (from 0.5 s to "
                              "0.01 s)"),
            std::string::npos)
      << imported.err;
  const auto k = run_cli({"kinematics", dir.file("raw")});
  ASSERT_EQ(k.code, 0) << k.err;
  const std::string row = k.out.substr(k.out.find('\n') + 1);
  EXPECT_EQ(row.rfind("1,1,back,OK,,,,,60.0,60.0,", 0), 0u) << row;  // no duration, but lengths
  EXPECT_EQ(row.find(",-"), std::string::npos) << row;
  EXPECT_NE(k.err.find("Times go backward in 1 of 1 rows: their measures of time are empty cells"), std::string::npos);
}

TEST(Safety, MessagesNameWhatIsWrong) {
  TempDir dir;
  const auto trial = run_cli({"render", example, "--trial", "99999999999999999999", "-o", dir.file("t.svg")});
  EXPECT_EQ(trial.code, 2);
  EXPECT_NE(trial.err.find("the trial number 99999999999999999999 is out of range"), std::string::npos) << trial.err;
  // Intervals of nearly nothing give a rate in a few digits.
  dir.write("raw/trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,a,OK,0,d,t,t1.csv,\n");
  dir.write("raw/t1.csv", "x,y,pressure,time\n0,0,9,0\n1,0,9,1e-300\n2,0,9,2e-300\n");
  const auto q = run_cli({"validate-raw", dir.file("raw"), "--quality"});
  EXPECT_NE(q.out.find("Sampling: 1e+300 samples per second (the mean"), std::string::npos) << q.out;
  // One sample: a picture of a letter's size, not of one unit.
  ASSERT_EQ(run_cli({"render", dir.file("raw"), "--trial", "1", "-o", dir.file("one.svg")}).code, 0);
  EXPECT_NE(dir.read("one.svg").find("viewBox=\"-"), std::string::npos) << dir.read("one.svg").substr(0, 400);
}

// What our own writer writes loads without a word; what remains is counted
// by kind, with its first three lines, and --verbose lists every one.
TEST(Safety, LoadingWarningsAreSummarisedByKind) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);  // no responses; trials that start on paper
  auto quiet = run_cli({"kinematics", coded});
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err.find("ERROR"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find("WARNING"), std::string::npos) << quiet.err;
  // Every trial's response one letter long: a warning per trial.
  std::string index = dir.read("coded/trials.csv"), edited;
  std::size_t line = 0;
  for (std::size_t at = 0; at < index.size();) {
    const std::size_t end = index.find('\n', at) + 1;
    std::string row = index.substr(at, end - at);
    if (line++ > 0) {
      std::size_t comma = 0;
      for (int i = 0; i < 4; ++i) comma = row.find(',', comma) + 1;
      row.replace(comma, row.find(',', comma) - comma, "x");
    }
    edited += row;
    at = end;
  }
  glyphora::files::replace_file(coded + "/trials.csv", edited);
  const auto summarised = run_cli({"kinematics", coded});
  const auto errors = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("ERROR in trial"); at != std::string::npos; at = text.find("ERROR in trial", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(errors(summarised.err), 3u) << summarised.err;
  EXPECT_NE(summarised.err.find("characters were encoded but the response has 1\n... and "), std::string::npos)
      << summarised.err;
  EXPECT_NE(summarised.err.find(" more like these ("), std::string::npos);
  const auto verbose = run_cli({"--verbose", "kinematics", coded});
  EXPECT_EQ(errors(verbose.err), 11u) << verbose.err;
  EXPECT_EQ(verbose.err.find("more like these"), std::string::npos);
}

// The session description gives the tablet's units: millimetres without
// --resolution, on the raw folder and on the coded folder made from it.
TEST(Units, TheSessionDescriptionGivesMillimetres) {
  TempDir dir;
  std::string svc = "40\n";
  for (int i = 0; i < 40; ++i)
    svc += std::to_string(100 + 7 * i) + " " + std::to_string(200 + (i % 10) * 9) + " " + std::to_string(10 * i) +
           " 1 0 0 500\n";
  const std::string input = dir.write("word.svc", svc);
  auto r = run_cli({"import", "svc", input, dir.file("raw"), "--resolution", "10", "--participant", "P07"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(dir.read("raw/session.json").find("\"id\": \"P07\""), std::string::npos);
  EXPECT_NE(dir.read("raw/session.json").find("\"file\": \"word.svc\""), std::string::npos);
  ASSERT_EQ(run_cli({"autocode", dir.file("raw"), dir.file("coded")}).code, 0);
  EXPECT_EQ(dir.read("coded/session.json"), dir.read("raw/session.json"));
  for (const std::string folder : {"raw", "coded"}) {
    SCOPED_TRACE(folder);
    r = run_cli({"kinematics", dir.file(folder), "--level", "character"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Every millimetre length is the tablet-unit length divided by 10.
    std::vector<std::string> header, row;
    std::size_t at = 0;
    auto split = [](const std::string& line) {
      std::vector<std::string> cells;
      std::size_t from = 0;
      for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
        cells.push_back(line.substr(from, comma - from));
      cells.push_back(line.substr(from));
      return cells;
    };
    const std::size_t eol = r.out.find('\n');
    header = split(r.out.substr(0, eol));
    EXPECT_EQ(header.front(), "participant");
    at = eol + 1;
    std::size_t rows = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++rows) {
      row = split(r.out.substr(at, end - at));
      EXPECT_EQ(row.front(), "P07");
      auto value = [&](const std::string& column) {
        const auto it = std::find(header.begin(), header.end(), column);
        return std::stod(row.at(static_cast<std::size_t>(it - header.begin())));
      };
      EXPECT_NEAR(value("path_length_mm"), value("path_length_units") / 10, 1e-9);
      EXPECT_NEAR(value("speed_mean_mm_per_s"), value("speed_mean_units_per_s") / 10, 1e-9);
    }
    EXPECT_GT(rows, 0u);
  }
  // --resolution overrides the description, and says so.
  r = run_cli({"kinematics", dir.file("raw"), "--resolution", "20"});
  EXPECT_NE(r.err.find("Using --resolution: 20.0 lines per mm for " + dir.file("raw") +
                       ", in place of the 10.0 units per mm of its session description"),
            std::string::npos)
      << r.err;
  // Units far off are named as the likely cause.
  r = run_cli({"kinematics", dir.file("raw"), "--resolution", "2540"});
  EXPECT_NE(r.err.find("WARNING: the median speed on paper is "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the units per millimetre (from --resolution) are likely wrong"), std::string::npos);
  // The bdalab set has no millimetres: --resolution is refused, not ignored.
  r = run_cli({"kinematics", dir.file("raw"), "--set", "bdalab", "--resolution", "10"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--resolution does not apply to the bdalab set: its features are in tablet units, as the library "
                   "computes them\n");
  // The characters table: millimetres from the description, and who wrote.
  r = run_cli({"characters", dir.file("coded"), "--kinematics", "--participant-column"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("participant,trial_id,", 0), 0u) << r.out.substr(0, 100);
  EXPECT_NE(r.out.find(",path_length_mm,"), std::string::npos);
  EXPECT_NE(r.out.find("\nP07,1,"), std::string::npos);
  r = run_cli({"characters", dir.file("coded"), "--kinematics", "--resolution", "20"});
  EXPECT_NE(r.err.find("Using --resolution: 20.0 lines per mm for " + dir.file("coded")), std::string::npos) << r.err;
}
