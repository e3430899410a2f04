// The save journal and the folder cache: a save cut short is invisible to
// readers and rolled back by the next writer, and any order of saves,
// re-saves and changes by hand leaves the bytes of a clean save.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "codedsession/coded_fixtures.hpp"
#include "common/files.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/trajectories.hpp"
#include "codedsession/reader.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace glyphora::codedsession;
using glyphora::testing::save_default;
using glyphora::testing::TempDir;
using glyphora::testing::two_char_trial;

namespace {

std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = glyphora::files::read_file(e.path().string());
  return out;
}

std::string size_or_absent(const TempDir& dir, const char* table) {
  return fs::exists(dir.file(table)) ? std::to_string(fs::file_size(dir.file(table))) : "absent";
}

// Leaves the folder as a process killed in the middle of saving trial 9
// would: the journal, the trajectory file and a row cut in two.
void cut_short_save_of_trial_9(const TempDir& dir) {
  dir.write(save_journal_file_name, "glyphora save journal 1\ntrials.csv " + size_or_absent(dir, "trials.csv") +
                                        "\nstrokes.csv " + size_or_absent(dir, "strokes.csv") + "\ncharacters.csv " +
                                        size_or_absent(dir, "characters.csv") +
                                        "\ntrajectory trajectory_trial_9_target_5.csv\nend\n");
  dir.write("trajectory_trial_9_target_5.csv", "char_num,stroke,pen_down,x,y,pressure,time\n0,1,0,0.0,");
  const std::string strokes = fs::exists(dir.file("strokes.csv")) ? dir.read("strokes.csv")
                                                                  : "trial_id,sub_trial_num,char_num,stroke,on_paper\n";
  dir.write("strokes.csv", strokes + "9,1,0,1,0\n9,1,1,");
}

}  // namespace

TEST(SaveJournal, ASaveCutShortIsUnseenByReadersAndRolledBackByTheNextWriter) {
  for (const int saved_before : {0, 2}) {
    TempDir dir;
    if (saved_before) {
      save_default(two_char_trial(7), dir.str());
      save_default(two_char_trial(8, "4"), dir.str());
    }
    const auto before = contents(dir.str());
    cut_short_save_of_trial_9(dir);

    EXPECT_EQ(load_coded_trials_nums(dir.str()).size(), static_cast<std::size_t>(saved_before));
    EXPECT_EQ(detail::load_strokes_file(dir.str()).size(), static_cast<std::size_t>(saved_before));
    EXPECT_EQ(is_coded_session_folder(dir.str()), saved_before > 0);
    if (saved_before) {
      EXPECT_EQ(load_experiment(dir.str()).trials().size(), 2u);
    }

    recover_interrupted_save(dir.str());
    EXPECT_EQ(contents(dir.str()), before) << saved_before;
  }
}

// Opening a coded folder for writing leaves it as the next save expects:
// the cut-short save rolled back, our leftovers gone, the researcher's own
// files kept, and a second writer refused while the handle lives.
TEST(SaveJournal, OpeningACodedFolderForWritingRollsBackClearsLeftoversAndLocks) {
  TempDir dir;
  save_default(two_char_trial(7), dir.str());
  const auto before = contents(dir.str());
  cut_short_save_of_trial_9(dir);
  dir.write(".characters.csv.tmp-5a5a", "cut short");
  dir.write("notes.tmp-1", "mine");
  {
    const auto folder = CodedFolder::open_for_writing(dir.str());
    EXPECT_EQ(folder.dir(), dir.str());
    auto after = contents(dir.str());
    after.erase(".glyphora.lock");
    auto expected = before;
    expected.erase(".glyphora.lock");
    expected["notes.tmp-1"] = "mine";
    EXPECT_EQ(after, expected);
    EXPECT_THROW(CodedFolder::open_for_writing(dir.str()), glyphora::files::FolderBusy);
  }
  EXPECT_NO_THROW(CodedFolder::open_for_writing(dir.str()));
}

TEST(SaveJournal, ASaveAfterACutShortOneGivesTheBytesOfACleanSave) {
  TempDir dir, clean;
  save_default(two_char_trial(7), dir.str());
  cut_short_save_of_trial_9(dir);
  save_default(two_char_trial(8, "4"), dir.str());
  save_default(two_char_trial(7), clean.str());
  save_default(two_char_trial(8, "4"), clean.str());
  EXPECT_EQ(contents(dir.str()), contents(clean.str()));
}

TEST(SaveJournal, SavesDeletionsAndChangesByHandGiveTheBytesOfACleanSave) {
  using Step = std::function<void(const std::string&)>;
  auto save = [](long long id) { return Step([id](const std::string& d) { save_default(two_char_trial(id, std::to_string(id)), d); }); };
  auto remove = [](long long id) { return Step([id](const std::string& d) { CodedFolder::open_for_writing(d).delete_trial(id); }); };
  // The index rewritten by hand without trial 7 (its other rows stay behind).
  const Step drop_7_by_hand = [](const std::string& d) {
    const std::string path = glyphora::files::join(d, "trials.csv");
    std::string index = glyphora::files::read_file(path);
    const auto row = index.find("\n7,") + 1;
    index.erase(row, index.find('\n', row) + 1 - row);
    glyphora::files::replace_file(path, index);
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<long long> clean_order;
  };
  const std::vector<Case> cases = {
      {"the last trial saved again", {save(7), save(8), save(8)}, {7, 8}},
      {"an earlier trial saved again", {save(7), save(8), save(9), save(8)}, {7, 9, 8}},
      {"the last trial deleted", {save(7), save(8), remove(8)}, {7}},
      {"an earlier trial deleted", {save(7), save(8), save(9), remove(8)}, {7, 9}},
      {"a trial deleted, then saved", {save(7), save(8), remove(7), save(7)}, {8, 7}},
      {"the index changed by hand between saves", {save(7), save(8), drop_7_by_hand, save(7)}, {8, 7}},
  };
  for (const auto& c : cases) {
    TempDir dir, clean;
    for (const auto& step : c.steps) step(dir.str());
    for (long long id : c.clean_order) save(id)(clean.str());
    EXPECT_EQ(contents(dir.str()), contents(clean.str())) << c.name;
  }
}

// Saves made in groups, through one handle, then deletions and saves again:
// the bytes of the same saves made one by one, and a group cut short is
// rolled back whole by the next writer.
TEST(SaveJournal, SavesInGroupsGiveTheBytesOfSavesOneByOne) {
  using Step = std::function<void(CodedFolder&)>;
  auto save = [](long long id) {
    return Step([id](CodedFolder& f) {
      const auto trial = two_char_trial(id, std::to_string(id));
      glyphora::coding::save_trial(trial, "ab", "OK", glyphora::coding::create_default_characters(trial.samples, 0.33),
                                   1, f);
    });
  };
  const Step begin = [](CodedFolder& f) { f.begin_group({"trajectory_trial_7_target_7.csv"}); };
  const Step end = [](CodedFolder& f) { f.end_group(); };
  auto remove = [](long long id) { return Step([id](CodedFolder& f) { f.delete_trial(id); }); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<long long> clean_order;
  };
  const std::vector<Case> cases = {
      {"a group", {begin, save(7), save(8), save(9), end}, {7, 8, 9}},
      {"two groups, a trial of the first deleted", {begin, save(7), save(8), end, begin, save(9), end, remove(8)},
       {7, 9}},
      {"the last trial of a group deleted, then saved", {begin, save(7), save(8), end, remove(8), save(8)}, {7, 8}},
      {"a trial of the open group saved again", {begin, save(7), save(8), save(7), end}, {8, 7}},
  };
  for (const auto& c : cases) {
    TempDir dir, clean;
    {
      auto folder = CodedFolder::open_for_writing(dir.str());
      for (const auto& step : c.steps) step(folder);
    }
    for (long long id : c.clean_order) save_default(two_char_trial(id, std::to_string(id)), clean.str());
    EXPECT_EQ(contents(dir.str()), contents(clean.str())) << c.name;
  }
  // A group left open when the process ends: the next writer rolls all of it back.
  TempDir dir, clean;
  const std::string live = dir.file("live"), killed = dir.file("killed");
  fs::create_directories(live);
  save_default(two_char_trial(6, "6"), live);
  save_default(two_char_trial(6, "6"), clean.str());
  {
    auto folder = CodedFolder::open_for_writing(live);
    folder.begin_group({});
    save(7)(folder);
    save(8)(folder);
    // What a kill leaves: the group's journal and its saves not yet flushed.
    fs::copy(live, killed, fs::copy_options::recursive);
  }
  { auto reopened = CodedFolder::open_for_writing(killed); }
  auto after = contents(killed), expected = contents(clean.str());
  after.erase(".glyphora.lock");
  expected.erase(".glyphora.lock");
  EXPECT_EQ(after, expected);
}
