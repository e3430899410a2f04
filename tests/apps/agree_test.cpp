// `glyphora agree` and the report's agreement section on real folders: the
// example session coded by the proposal (A) and by a second coder (B) who
// merged, split a trial, skipped a trial and chose other codes.

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/utils.hpp"
#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"
#include "support/cli_run.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

using glyphora::testing::run_cli;
using glyphora::testing::TempDir;

namespace {

const std::string example = std::string(GLYPHORA_SOURCE_DIR) + "/examples/raw_session";

// The example session coded as the proposal proposes, then trial by trial
// changed as a second coder would.
void code_differently(const std::string& coded) {
  // The proposal is saved for the whole session first, so the loop need only touch the trials on
  // which B differs. gtest's ASSERT macros need a void function, and a failure here leaves the
  // helper, not the calling test.
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  namespace enc = glyphora::coding;
  const auto ds = glyphora::rawsession::load_session(example);
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(coded);
  for (const auto& t : ds.trials()) {
    auto chars = enc::create_default_characters(t->samples, 0.33);
    if (t->trial_id == 2) {  // the first two characters as one
      enc::merge_characters(chars, 0);
      // Saving as sub-trial 1 replaces what autocode saved under that number, which is why B ends
      // with 11 sub-trials and not more.
      enc::save_accepted_trial(*t, "", "OK", chars, 1, out);
    } else if (t->trial_id == 3) {  // the trial in two after its first character
      const auto [first, second] = enc::split_into_2_trials(chars, 0);
      enc::save_accepted_trial(*t, "", "OK", first, 1, out);
      enc::save_accepted_trial(*t, "", "WrongNumber", second, 2, out);
    } else if (t->trial_id == 4) {  // skipped
      out.delete_trial(4);
    } else if (t->trial_id == 6) {
      // Trial 6 keeps its characters and differs in the result code alone, which feeds the
      // comparison of codes without adding a correction.
      enc::save_accepted_trial(*t, "", "BadHandwriting", chars, 1, out);
    }
  }
}

}  // namespace

TEST(Agree, ComparesTwoCodersTrialByTrialAndWritesItsTables) {
  TempDir dir;
  const std::string a = dir.file("a"), b = dir.file("b");
  ASSERT_EQ(run_cli({"autocode", example, a}).code, 0);
  code_differently(b);
  const auto r = run_cli({"agree", a, b, "--per-trial", dir.file("trials.csv"), "-o", dir.file("summary.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Trials: 10 coded by both; 1 by A only (4); 0 by B only"), std::string::npos) << r.out;
  // Counted over the 10 trials both coded: A has one sub-trial in each, B has nine trials with one
  // and trial 3 with two, 9 + 2 = 11. Each trial yields one pair, so 10 are paired.
  EXPECT_NE(r.out.find("Sub-trials: 10 in A, 11 in B, 10 paired"), std::string::npos) << r.out;
  // The corrections lead from B to A: B's merge in trial 2 needs a character split, and B's trial
  // split in trial 3 needs a trial join.
  EXPECT_NE(r.out.find("1 character split, 0 merges, 0 trial splits, 1 trial join"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Cohen's kappa"), std::string::npos) << r.out;
  // An exact match, so a warning on standard error would fail here too; the per-trial table is
  // reported before the summary.
  EXPECT_EQ(r.err, "Wrote " + dir.file("trials.csv") + "\nWrote " + dir.file("summary.csv") + "\n");
  const std::string rows = dir.read("trials.csv");
  // The line end in front ties an expected text to the start of a row. In trial 2 A has 4
  // boundaries, B has 3, and 3 pair: 3/3 = 1.0, 3/4 = 0.75, and F1 is 2 * 1.0 * 0.75 / 1.75 =
  // 0.8571.
  const std::string eol = glyphora::utils::newline();
  // Trial 2: B merged two characters, so A's boundary between them is missing.
  EXPECT_NE(rows.find(eol + "2,2,both,1,1,4,3,3,1.0,0.75,0.8571,"), std::string::npos) << rows;
  // Trial 3: B split it where A has a character boundary.
  EXPECT_NE(rows.find(eol + "3,3,both,1,2,1,1,1,1.0,1.0,1.0,0.0,3,3,3,0,0,0,0,0,1,"), std::string::npos) << rows;
  EXPECT_NE(rows.find(",OK,OK/WrongNumber,,"), std::string::npos) << rows;
  EXPECT_NE(rows.find(eol + "4,4,A,"), std::string::npos) << rows;
  EXPECT_EQ(dir.read("summary.csv").rfind("a,b,tolerance_ms,", 0), 0u);
}

TEST(Agree, TheProposalAgainstItselfAgreesPerfectly) {
  TempDir dir;
  const std::string coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  // B is the raw folder here, coded by the proposal during the comparison. Tolerance 0 leaves no
  // room for a shift between the saved boundaries and the freshly proposed ones.
  const auto r = run_cli({"agree", coded, example, "--proposal", "default", "--tolerance-ms", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The 49 characters in 11 trials leave 49 - 11 = 38 boundaries between characters.
  EXPECT_NE(r.out.find("38 in A, 38 in B, 38 paired within 0 ms; precision 1.000, recall 1.000, F1 1.000; offset of "
                       "paired boundaries: mean 0.0 ms, 95th percentile 0.0 ms"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("49 of A's 49 paired (100.0 %)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 character splits, 0 merges, 0 trial splits, 0 trial joins: 0.00 per trial; 0 of A's"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("B: the default proposal for " + example), std::string::npos) << r.out;
}

TEST(Agree, RefusesWhatIsNotTwoCodingsOfOneSessionAndWritesNothing) {
  TempDir dir;
  const std::string coded = dir.file("coded"), other = dir.file("other"), edited = dir.file("edited");
  ASSERT_EQ(run_cli({"autocode", example, coded}).code, 0);
  ASSERT_EQ(run_cli({"autocode", example, edited}).code, 0);
  // Another recording of the same trials: trial 1 ends a sample earlier.
  const std::string moved = dir.file("moved");
  std::filesystem::copy(example, moved);
  const std::string traj = moved + "/trajectory_trial_1_target_1.csv";
  std::string text = dir.read("moved/trajectory_trial_1_target_1.csv");
  // Searching from size - 2 skips the file's final line end and finds the one before the last row;
  // erasing after it drops that row, so 211 samples become 210.
  text.erase(text.rfind('\n', text.size() - 2) + 1);
  glyphora::files::replace_file(traj, text);
  ASSERT_EQ(run_cli({"autocode", moved, other}).code, 0);
  // Trial 2's stroke 2 loses its row in strokes.csv.
  std::string strokes = dir.read("edited/strokes.csv");
  const std::string row = glyphora::testing::written("\n2,1,1,2,1\n");
  // The row is searched with the line ends on both sides; one of them stays, so the neighbouring
  // rows remain apart. If the row were missing, find would give npos and erase would throw.
  strokes.erase(strokes.find(row), row.size() - glyphora::testing::written("\n").size());
  glyphora::files::replace_file(edited + "/strokes.csv", strokes);

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Code 1 stands for folders that cannot be compared, 2 for a command line to be corrected.
  // Several cases with code 2 use coded and other, which give 1 when they are compared: the
  // arguments are checked first.
  const std::vector<Case> cases = {
      {{coded, other}, 1, "Trial 1 has 211 samples in " + glyphora::files::join(coded, "trajectory_trial_1_target_1.csv") + " but 210 in"},
      {{coded, moved, "--proposal", "default"}, 1, "Trial 1 has 211 samples in " + coded},
      {{coded, edited},
       1,
       "The coded folder " + edited + " is inconsistent (1 problem), first: trial 2 (sub-trial 1): " +
           glyphora::files::join(edited, "trajectory_trial_2_target_2.csv") + " holds "},
      {{coded, example}, 2, example + " is a raw session folder: give --proposal default"},
      {{example, coded}, 1, example + " is not a coded session folder"},
      {{coded, other, "--proposal", "default"}, 2, "--proposal compares A with the proposal for a raw folder"},
      {{coded, other, "--proposal", "cursive"}, 2, "--proposal"},
      {{coded, other, "--tolerance-ms", "-5"}, 2, "--tolerance-ms"},
      {{coded, example, "--proposal", "default", "--overlap", "1"}, 2, "strictly between 0 and 1, got 1"},
      {{coded, other, "-o", coded + "/trials.csv"}, 2, "trials.csv"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"agree"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case asks for a table, so its absence afterwards shows that the refusal came before
    // writing.
    args.insert(args.end(), {"--per-trial", dir.file("rows.csv")});
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, c.code) << args[1] << " " << args[2] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("rows.csv")));
  }
}

TEST(Agree, AReportOnTwoCodingsOfOneSessionHasAnAgreementSection) {
  TempDir dir;
  const std::string a = dir.file("a"), b = dir.file("b");
  ASSERT_EQ(run_cli({"autocode", example, a}).code, 0);
  code_differently(b);
  const auto r = run_cli({"report", a, b, "-o", dir.file("report.html")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = dir.read("report.html");
  EXPECT_NE(html.find("<h2 id=\"agreement\">Agreement</h2>"), std::string::npos);
  EXPECT_NE(html.find("<td>Corrections from B to A</td><td>1 character split, 0 merges, 0 trial splits, 1 trial "
                      "join"),
            std::string::npos);
  // BadHandwriting comes from B's trial 6 and WrongNumber from the second half of trial 3; A uses
  // OK alone.
  EXPECT_NE(html.find("<th>A \\ B</th><th>BadHandwriting</th><th>OK</th><th>WrongNumber</th>"), std::string::npos);
  // A coded and a raw folder: no section.
  const auto other = run_cli({"report", a, example, "-o", dir.file("two.html")});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(dir.read("two.html").find("id=\"agreement\""), std::string::npos);
  // Codings of two recordings: no section, and the reason.
  const std::string moved = dir.file("moved"), c = dir.file("c");
  std::filesystem::copy(example, moved);
  std::string text = dir.read("moved/trajectory_trial_1_target_1.csv");
  text.erase(text.rfind('\n', text.size() - 2) + 1);
  glyphora::files::replace_file(moved + "/trajectory_trial_1_target_1.csv", text);
  ASSERT_EQ(run_cli({"autocode", moved, c}).code, 0);
  // The mismatch that makes agree exit with 1 is no failure for a report: it exits with 0 and
  // gives the reason on standard error.
  const auto differ = run_cli({"report", a, c, "-o", dir.file("differ.html")});
  ASSERT_EQ(differ.code, 0) << differ.err;
  EXPECT_EQ(dir.read("differ.html").find("id=\"agreement\""), std::string::npos);
  EXPECT_NE(differ.err.find("No agreement section: Trial 1"), std::string::npos) << differ.err;
}
