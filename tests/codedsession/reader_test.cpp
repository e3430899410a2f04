/*
 * Saves small coded trials into temporary folders, edits or removes some of the written files, and
 * checks what loading returns, reports or refuses. Several cases start from the same three trials,
 * so positions in the results and line numbers in messages follow from the order of those saves.
 * Loading joins the index with the strokes table and the trajectory files it names, and a filter
 * on index rows acts before those files are read. The last cases rebuild the strokes and
 * characters tables from a folder and compare them with what the saves wrote.
 */
#include <gtest/gtest.h>

#include "support/line_ends.hpp"
#include "support/failure.hpp"

#include <filesystem>

#include "codedsession/coded_fixtures.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "corpus.hpp"
#include "codedsession/reader.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::codedsession::detail;

using namespace glyphora::codedsession;
using namespace glyphora::codedsession;
using glyphora::Value;
using glyphora::testing::save_default;
using glyphora::testing::TempDir;
using glyphora::testing::two_char_trial;

using glyphora::testing::failure;

namespace {


// Trials 3 (OK), 5 (WrongNumber, response "ab"), 6 (OK, empty response).
void three_trials(const std::string& dir) {
  save_default(two_char_trial(3), dir, 1, "OK", "ab");
  save_default(two_char_trial(5, "9"), dir, 1, "WrongNumber", "ab");
  save_default(two_char_trial(6, "8"), dir, 1, "OK", "");
}

}  // namespace

TEST(LoadCoded, BlocksOfOneOrSeveralFolders) {
  TempDir a, b;
  save_default(two_char_trial(3), a.str());
  save_default(two_char_trial(4), b.str());
  auto blocks = [](const CodedDataset& ds) {
    std::vector<std::optional<int>> out;
    for (const auto& t : ds.trials()) out.push_back(t->block);
    return out;
  };
  EXPECT_EQ(blocks(load_experiment(a.str())), (std::vector<std::optional<int>>{std::nullopt}));
  // A list of folders numbers its blocks from 1 in list order, while the single folder above gives
  // no block. Explicit numbers, as in the next check, replace that count.
  EXPECT_EQ(blocks(load_experiment(std::vector<std::string>{a.str(), b.str()})),
            (std::vector<std::optional<int>>{1, 2}));
  EXPECT_EQ(blocks(load_experiment(std::vector<std::string>{a.str(), b.str()}, std::vector<int>{7, 9})),
            (std::vector<std::optional<int>>{7, 9}));
  const auto t = load_experiment(a.str()).trials()[0];
  EXPECT_EQ(t->trial_id, 3);
  EXPECT_EQ(t->target_id, Value(3LL));  // a column of numbers reads as numbers
  EXPECT_EQ(t->stimulus, Value("ab"));
  EXPECT_EQ(t->strokes.size(), 5u);
  ASSERT_EQ(t->characters.size(), 2u);
  EXPECT_EQ(t->characters[0]->strokes[0], t->strokes[1]);  // one record in both lists
  EXPECT_EQ(t->characters[0]->character, "a");
  EXPECT_EQ(t->characters[1]->pre_char_space, t->strokes[2]);
}

// A sub-trial that cannot be read is never left out quietly: the folder is
// refused, naming how many problems there are and the first.
TEST(LoadCoded, RowsWithoutStrokesAreReportedAndRefused) {
  TempDir dir;
  three_trials(dir.str());
  // Trial 5 loses its rows in strokes.csv.
  std::string strokes = dir.read("strokes.csv"), kept;
  // Each line, the last one included, must end in a newline: at npos, end + 1 would wrap to 0 and
  // the loop would start over.
  for (std::size_t at = 0, end; at < strokes.size(); at = end + 1) {
    end = strokes.find('\n', at);
    const std::string line = strokes.substr(at, end - at + 1);
    // Only the start of the line is compared, so a row such as 3,1,0,5,0, where 5 is the stroke,
    // is kept.
    if (line.rfind("5,", 0) != 0) kept += line;
  }
  dir.write("strokes.csv", kept);
  glyphora::diag::Capture out;
  const auto refusal = [&] {
    try {
      (void)load_experiment(dir.str());
    } catch (const glyphora::InvalidValue& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(refusal(), "The coded folder " + dir.str() + " is inconsistent (1 problem), first: " + dir.str() +
                           ": trial 5 (sub-trial 1) has no rows in strokes.csv");
  EXPECT_NE(out.text().find("ERROR: Invalid data in " + dir.str() + ": no strokes for trial #5 (sub-trial=1)\n"),
            std::string::npos);
  std::filesystem::remove(dir.file("strokes.csv"));
  // Without this the line from the first refusal would be counted with the three expected below,
  // one for each trial.
  out.clear();
  EXPECT_EQ(refusal().rfind("The coded folder " + dir.str() + " is inconsistent (3 problems), first: ", 0), 0u);
  const std::string lines = out.text();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
}

TEST(LoadCoded, IndexRowsNamingAnythingButTheirOwnTrajectoryAreRefused) {
  TempDir outer;
  // The coded folder sits one level down so that a file can lie beside it, outside the folder but
  // inside the temporary directory.
  const std::string dir = outer.file("coded");
  std::filesystem::create_directories(dir);
  three_trials(dir);
  const std::string index = outer.read("coded/trials.csv");
  const std::string own = "trajectory_trial_5_target_9.csv";
  ASSERT_NE(index.find(own), std::string::npos);
  // The outside file holds the very rows trial 5 needs, so the refusal has to come from where the
  // link leads and not from its content.
  outer.write("elsewhere.csv", outer.read("coded/" + own));
  if (!glyphora::testing::make_symlink("../elsewhere.csv", outer.file("coded/link.csv")))
    GTEST_SKIP() << "symbolic links cannot be made here";
  const std::string where = "Invalid parameter traj_file_name in line 3 in " + outer.file("coded/trials.csv") + ": ";
  const std::pair<std::string, std::string> cases[] = {
      {"strokes.csv", where + "\"strokes.csv\" is one of the folder's own tables"},
      {"link.csv", where + "the trajectory file \"link.csv\" is refused: it is a link to " +
                       std::filesystem::canonical(outer.file("elsewhere.csv")).string() + ", outside the folder"},
  };
  for (const auto& [name, message] : cases) {
    // Each case starts from the untouched index, because the replacement has to find the original
    // file name.
    std::string changed = index;
    changed.replace(changed.find(own), own.size(), name);
    outer.write("coded/trials.csv", changed);
    EXPECT_EQ(failure([&] { load_experiment(dir); }), message);
    const std::string rebuilt = failure([&] { recreate_stroke_file(dir); });
    const std::string reason = message.substr(where.size());
    // Only the ending is compared, as the rebuild may word the beginning differently. The min
    // keeps the subtraction from wrapping when the message is shorter than the reason.
    EXPECT_EQ(rebuilt.substr(rebuilt.size() - std::min(rebuilt.size(), reason.size())), reason);
  }
}

TEST(LoadCoded, ResponsesAndLetterChecks) {
  TempDir dir;
  three_trials(dir.str());
  glyphora::diag::Capture out;
  const auto trials = load_experiment(dir.str()).trials();
  // Trial 6 is OK with an empty response, as a trial coded without one is
  // saved: nothing to check, nothing to report.
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(trials[2]->characters[0]->character.has_value());
  EXPECT_EQ(trials[1]->characters[1]->character, "b");  // error-coded: letters without a check
  EXPECT_EQ(trials[2]->response, "");

  const std::string index = dir.read("trials.csv");
  // Cuts the index right after the newline before trial 6 and appends a new row for it. The
  // response 12.0 loads as "12", two letters for two characters, and the empty last cell,
  // sound_file_length, loads as 0.
  dir.write("trials.csv", index.substr(0, index.rfind("\n6,") + 1) + "6,8,1,ab,12.0,1.500,OK,0,trajectory_trial_6_target_8.csv,t,d,\n");
  const auto reloaded = load_experiment(dir.str()).trials();
  EXPECT_EQ(reloaded[2]->response, "12");
  EXPECT_EQ(reloaded[2]->sound_file_length, Value(0LL));
}

TEST(LoadCoded, FilterLeavesRowsOutBeforeTheirFilesAreRead) {
  TempDir dir;
  three_trials(dir.str());
  std::filesystem::remove(dir.file("trajectory_trial_5_target_9.csv"));
  // Shows that the missing file does stop an unfiltered load, so the filtered one below succeeds
  // only because the row of trial 5 is dropped first.
  EXPECT_NE(failure([&] { load_experiment(dir.str()); }), "(no failure)");
  const auto ok = load_experiment(dir.str(), std::nullopt, [](const glyphora::Record& r) {
    return r.get("rc") == Value("OK");
  });
  EXPECT_EQ(ok.trials().size(), 2u);
}

TEST(LoadCoded, TrialsIndexTypesAndFailures) {
  TempDir dir;
  const std::string path = dir.write("trials.csv", "trial_id,sub_trial_num,target\n1,1,a\n");
  EXPECT_EQ(failure([&] { load_trials_index(dir.str()); }),
            "Invalid format for " + path + ": the file does not contain the field/s response");
  // The column decides how a cell reads: 2.0 as trial_id becomes the whole number 2, but 5.00 as
  // response stays text. An empty response is an empty string, an empty time_in_session an empty
  // value.
  dir.write("trials.csv", "trial_id,sub_trial_num,response,target,code,time_in_session\n1,1,,NA,7,1.5\n2.0,1,5.00,x,8,\n");
  const auto rows = load_trials_index(dir.str());
  EXPECT_EQ(rows[1].get("trial_id"), Value(2LL));
  EXPECT_EQ(rows[0].get("response"), Value(""));
  EXPECT_EQ(rows[1].get("response"), Value("5.00"));
  EXPECT_EQ(rows[0].get("target"), Value("NA"));  // not a missing-value marker
  EXPECT_EQ(rows[0].get("code"), Value(7LL));
  EXPECT_EQ(rows[0].get("time_in_session"), Value(1.5));
  EXPECT_TRUE(rows[1].get("time_in_session").is_empty());
  dir.write("trials.csv", "trial_id,sub_trial_num,response\n1,1,\n2,1.5,\n");
  EXPECT_EQ(failure([&] { load_trials_index(dir.str()); }),
            "Invalid parameter sub_trial_num in line 3 in trials.csv: expecting a whole number, got \"1.5\"");
  // This is 2^32 + 1, which would become 1 if cut to 32 bits, so the range has to be checked
  // before narrowing.
  dir.write("trials.csv", "trial_id,sub_trial_num,response\n1,4294967297,\n");
  EXPECT_EQ(failure([&] { load_trials_index(dir.str()); }),
            "Invalid parameter sub_trial_num in line 2 in trials.csv: expecting a whole number from -2147483648 to "
            "2147483647, got \"4294967297\"");
  // A folder that does not exist gives no rows and is not an error.
  EXPECT_TRUE(load_trials_index(dir.file("none")).empty());
}

TEST(RebuildTables, CharactersTableKeepsTheOkTrialsOnly) {
  TempDir dir;
  three_trials(dir.str());
  glyphora::diag::Capture quiet;
  save_characters_file(dir.str());
  const std::string table = dir.read("characters.csv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);  // header + 2 trials x 2 characters
  EXPECT_EQ(table.find("\n5,"), std::string::npos);
}

TEST(RebuildTables, RebuildGivesTheRowsAppendedWhileSaving) {
  // Times in whole milliseconds: the coded trajectory keeps them exactly.
  TempDir raw, coded;
  // Trajectory files hold times with three decimals. A finer time would be rounded there, and what
  // a rebuild derives from it could differ from the row appended during the save.
  glyphora::corpus::RawSessionOptions options;
  options.whole_milliseconds = true;
  glyphora::corpus::write_raw_session(raw.str(), options);
  for (const auto& t : glyphora::rawsession::load_session(raw.str()).trials())
    save_default(*t, coded.str(), 1, "OK", t->stim_chars());
  const std::string appended = coded.read("characters.csv");
  glyphora::diag::Capture quiet;
  save_characters_file(coded.str());
  EXPECT_EQ(coded.read("characters.csv"), appended);
}

TEST(RebuildTables, RecreateStrokeFile) {
  TempDir dir;
  three_trials(dir.str());
  const std::string strokes = dir.read("strokes.csv");
  recreate_stroke_file(dir.str());
  // Every stroke of these trials has points, so the rebuild equals the table.
  EXPECT_EQ(dir.read("strokes_new.csv"), strokes);
  EXPECT_EQ(dir.read("strokes.csv"), strokes);
  // Has to go before the failing run, or the last check would find the file of the successful one.
  std::filesystem::remove(dir.file("strokes_new.csv"));
  std::filesystem::remove(dir.file("trajectory_trial_5_target_9.csv"));
  EXPECT_EQ(failure([&] { recreate_stroke_file(dir.str()); }),
            "ERROR: Trajectory file " + dir.file("trajectory_trial_5_target_9.csv") +
                " not found for trial #5 (sub-trial=1)");
  EXPECT_FALSE(std::filesystem::exists(dir.file("strokes_new.csv")));
}

TEST(RebuildTables, StrokesFromTrajectoryInOrderOfFirstAppearance) {
  TempDir dir;
  // Stroke 2 appears twice, around stroke 3, and gives one row at its first place. Stroke 4 has an
  // empty char_num and gives none, which leaves strokes 2, 3 and 5.
  const std::string path = dir.write("t.csv", "char_num,stroke,pen_down,x,y,pressure,time\n"
                                              "1,2,1,0,0,1,0\n0,3,0,0,0,0,0\n1,2,1,0,0,1,0\n,4,1,0,0,1,0\n2,5,1,0,0,1,0\n");
  const auto rows = compute_strokes_from_trajectory(path, 8, 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].get("stroke"), Value(2LL));
  EXPECT_EQ(rows[1].get("on_paper"), Value(0LL));
  EXPECT_EQ(rows[2].get("char_num"), Value(2LL));
  EXPECT_EQ(rows[2].get("trial_id"), Value(8LL));
  EXPECT_EQ(rows[2].get("sub_trial_num"), Value(2));
}
