/*
 * Drives coding sessions without a person at the screen: a scripted prompter answers boxes,
 * dialogs and windows in the order queued, and the tests then check its log, the diagnostics or
 * the files written. Sessions are entered at three levels: run() from the choice of folders,
 * code_experiment() from the settings dialog on, and mark_processed_trials(), which decides how to
 * resume. The last two meet in the set of processed trials: the resume step fills it, and forward
 * and back steps pass over its trials unless a review was asked for. A new fixture object for each
 * test brings a reset configuration and its own coded folder.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <set>

#include "common/diagnostics.hpp"
#include "corpus.hpp"
#include "codedsession/folder.hpp"
#include "coding/saving.hpp"
#include "coding/ui/app.hpp"
#include "common/files.hpp"
#include "support/scripted_prompter.hpp"
#include "support/temp_dir.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;
using Window = TrialEncodingWindow;

namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_config();
    // Must follow the reset, which would otherwise undo it. The tests accept trials with a bare
    // "a" and no response typed, so a response may not be mandatory here.
    app_config().response_mandatory = ResponseMandatory::Optional;
    std::filesystem::create_directories(coded());
  }
  std::string coded() const { return dir.file("coded"); }
  // Raw trials numbered as given, each with two characters.
  std::vector<rawsession::RawTrialPtr> trials(std::vector<long long> ids) {
    std::vector<rawsession::RawTrialPtr> out;
    for (long long id : ids) out.push_back(std::make_shared<rawsession::RawTrial>(trial_of(2, 1, id)));
    return out;
  }
  // Puts a coded trial in the folder without showing a window: one sub-trial, no response, code
  // "OK", with the default characters. It writes through out(), so from the first call on the
  // fixture holds the folder open.
  void code(long long id) {
    auto t = trial_of(2, 1, id);
    glyphora::coding::save_trial(t, "", "OK", create_default_characters(t.samples, 0.33), 1, out());
  }
  TempDir dir;
  // The coded folder open for writing, as the application holds it.
  glyphora::codedsession::CodedFolder& out() {
    // Opened at the first use and then kept, so later saves in a test go through the same writer.
    // A test that calls run() and never out() leaves the opening of the folder to the application.
    if (!folder) folder.emplace(glyphora::codedsession::CodedFolder::open_for_writing(coded()));
    return *folder;
  }
  // Declared after dir on purpose of order: members are destroyed in reverse, so the open folder
  // goes before the temporary directory under it.
  std::optional<glyphora::codedsession::CodedFolder> folder;
};

// Queues the settings dialog that code_experiment() shows before the first trial, accepted
// unchanged. It has to be queued ahead of the windows, and it returns the prompter so that calls
// can be chained.
ScriptedPrompter& settings_ok(ScriptedPrompter& p) {
  return p.dialog<SettingsDialog>([](SettingsDialog& d) {
    d.findChild<QPushButton*>("ok")->click();
    return d.result();
  });
}

// Answers the coding window with a key.
std::function<void(Window&)> answer(const char* k) {
  // The lambda keeps only the pointer, so k must outlive the script; the string literals passed
  // here do.
  return [k](Window& w) { key(w, k); };
}

// The trial numbers of the windows shown, from the log.
std::vector<long long> shown(const ScriptedPrompter& p) {
  std::vector<long long> out;
  for (const auto& line : p.log) {
    const auto at_hash = line.find("Trial #");
    // The rfind from position 0 accepts a line only if it begins with "window: ", which leaves out
    // dialogs and boxes. "Trial #" is 7 characters long, so the number starts at at_hash + 7, and
    // stoll stops at the first character that is not a digit: "Trial #12" followed by a space
    // gives 12.
    if (line.rfind("window: ", 0) == 0 && at_hash != std::string::npos) out.push_back(std::stoll(line.substr(at_hash + 7)));
  }
  return out;
}

}  // namespace

TEST_F(SessionTest, CancellingAFolderDialogEndsWithoutAMessage) {
  {
    ScriptedPrompter p;
    p.folder_notice().directory("Select the raw-data folder (where GlyphoraRecorder saved the handwriting)",
                                             std::nullopt);
    glyphora::coding::ui::run();
  }
  glyphora::corpus::write_raw_session(dir.file("raw"), {});
  ScriptedPrompter p;
  QString start;
  // The first folder has no trials.csv, so after the error box the notice and the dialog come
  // again. The second is accepted, and the cancel then falls on the results folder.
  p.folder_notice()
      .directory("Select the raw-data folder (where GlyphoraRecorder saved the handwriting)", QString::fromStdString(dir.str()))
      .critical("Invalid raw-data directory", QString("Invalid directory (it contains no 'trials.csv' file )"))
      .folder_notice()
      .directory("Select the raw-data folder (where GlyphoraRecorder saved the handwriting)",
                 QString::fromStdString(dir.file("raw")))
      .folder_notice(QString("Select the encoded-data (results) folder"))
      .directory("Select the encoded-data (results) folder", std::nullopt, &start);
  glyphora::diag::Capture out;
  glyphora::coding::ui::run();
  // The results dialog opens at the folder that holds the chosen raw folder, not inside the raw
  // folder itself.
  EXPECT_EQ(start.toStdString(), dir.str());
  // The whole captured text is compared, so neither the accepted folder nor the cancel may add a
  // line.
  EXPECT_EQ(out.text(), "Invalid raw-data directory: Invalid directory (it contains no 'trials.csv' file )\n");
}

TEST_F(SessionTest, AWholeSessionFromStartToTheFinalMessage) {
  glyphora::corpus::RawSessionOptions options;
  options.n_trials = 3;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  ScriptedPrompter p;
  p.folder_notice().directory({}, QString::fromStdString(dir.file("raw")));
  p.folder_notice().directory({}, QString::fromStdString(coded()));
  settings_ok(p);
  for (int i = 0; i < 3; ++i) p.window<Window>(answer("a"));
  p.information("Finished encoding", QString::fromStdString(
                                         "Congratulations! You have finished encoding this session. The results are in\n" +
                                         coded()));
  glyphora::diag::Capture out;
  glyphora::coding::ui::run();
  EXPECT_EQ(glyphora::codedsession::load_coded_trials_nums(coded()), (std::vector<long long>{1, 2, 3}));
  EXPECT_NE(out.text().find("Processing trial #2, source: None\n"), std::string::npos);
}

TEST_F(SessionTest, NavigationOverProcessedTrials) {
  // prev at the first trial goes on forwards; prev later passes over processed trials.
  auto list = trials({10, 11, 12, 13});
  ScriptedPrompter p;
  // Positions 0 to 3 hold trials 10 to 13, and 11 is marked as processed from the start. Accepting
  // 12 adds it to the processed ones, which is why the later steps jump between 13 and 10
  // directly.
  settings_ok(p);
  p.window<Window>(answer("p"))          // 10: prev at the first position
      .window<Window>(answer("a"))       // 12
      .window<Window>(answer("p"))       // 13: back over 12 (saved) and 11 (processed) to 10
      .window<Window>(answer("k"))       // 10 skipped
      .window<Window>(answer("a"));      // 13 (12 is processed now)
  p.information("Finished encoding");
  glyphora::diag::Capture quiet;
  code_experiment(list, out(), {11});
  EXPECT_EQ(shown(p), (std::vector<long long>{10, 12, 13, 10, 13}));
  EXPECT_NE(p.log.back().find("but not all trials were encoded"), std::string::npos);
  // Trial 11 was passed over as processed, but no coding of it is in the folder, so it is listed
  // together with the skipped 10.
  EXPECT_NE(p.log.back().find("\n\nNot encoded: trials 10, 11"), std::string::npos) << p.log.back();
}

TEST_F(SessionTest, ChooseTrialPresentsEvenProcessedTrials) {
  auto list = trials({1, 2, 3});
  ScriptedPrompter p;
  settings_ok(p);
  p.window<Window>(answer("g"))
      .dialog<ChooseTrialDialog>([](ChooseTrialDialog& d) {
        // The mark follows the processed set given to code_experiment(): nothing was saved for
        // trial 3 in this test.
        EXPECT_EQ(d.combo()->itemText(2).toStdString(), "3: cat (already encoded)");
        return int(QDialog::Rejected);
      })
      .window<Window>(answer("g"))  // the same trial again
      .dialog<ChooseTrialDialog>([](ChooseTrialDialog& d) {
        d.combo()->setCurrentIndex(2);
        d.validate_and_accept();
        return d.result();
      })
      .window<Window>(answer("p"))  // 3 via the jump; prev goes back to 2
      .window<Window>(answer("a"))  // 2; next passes over 3 (processed) and leaves the list
      .information("Finished encoding");
  glyphora::diag::Capture quiet;
  // Cancelling the choice shows trial 1 again, hence the two 1s at the start of the expected list.
  // Trial 3 appears only because it was chosen; after trial 2 the forward step passes over it and
  // the session ends.
  code_experiment(list, out(), {3});
  EXPECT_EQ(shown(p), (std::vector<long long>{1, 1, 3, 2}));
}

// A coded trial chosen again shows its coding as it was saved: the coder's
// characters, both sub-trials, their responses and codes; accepting it
// again saves what is on screen.
TEST_F(SessionTest, AChosenCodedTrialShowsItsSavedCoding) {
  auto list = trials({1, 2});
  {
    const auto& t = *list[0];
    Segmentation s = create_default_characters(t.samples, 0.33);
    ASSERT_EQ(s.characters.size(), 2u);
    // Splitting after character 0 gives two sub-trials of one character each. They get different
    // responses and codes, so a mix-up of the two on reloading would show.
    auto [first, second] = split_into_2_trials(s, 0);
    glyphora::coding::save_trial(t, "c", "BadHandwriting", first, 1, out());
    glyphora::coding::save_trial(t, "a", "OK", second, 2, out());
  }
  const std::string before = glyphora::files::read_file(coded() + "/trials.csv");
  std::vector<std::string> seen;
  // Records the number of characters, the response and the status line, for example "1 c | " and
  // then the status. It is called before the key is sent, so it sees the coding as loaded.
  const auto look = [&](Window& w) {
    seen.push_back(std::to_string(w.characters().characters.size()) + " " + w.user_response().toStdString() + " | " +
                   w.findChild<QLabel*>("status_line")->text().toStdString());
  };
  ScriptedPrompter p;
  settings_ok(p);
  p.window<Window>(answer("g"))  // trial 2
      .dialog<ChooseTrialDialog>([](ChooseTrialDialog& d) {
        d.combo()->setCurrentIndex(0);
        d.validate_and_accept();
        return d.result();
      })
      .window<Window>([&](Window& w) {
        look(w);
        key(w, "a");
      })
      .window<Window>([&](Window& w) {
        look(w);
        key(w, "a");
      })
      .window<Window>(answer("a"))  // trial 2
      .information("Finished encoding");
  glyphora::diag::Capture quiet;
  // Trial 1 is processed, so the session opens at trial 2. Choosing trial 1 then takes two
  // windows, one for each saved sub-trial, before trial 2 comes round again.
  code_experiment(list, out(), {1});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].substr(0, seen[0].find(" | ")), "1 c");
  EXPECT_NE(seen[0].find("saved as BadHandwriting"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1].substr(0, seen[1].find(" | ")), "1 a");
  EXPECT_NE(seen[1].find("saved as OK"), std::string::npos) << seen[1];
  // Accepted as shown: trial 1's two rows come back as they were, now
  // accepted "OK" both (the window's accept), after trial 2.
  const std::string after = glyphora::files::read_file(coded() + "/trials.csv");
  // The leading newline ties the match to the start of a row. The fields are trial 1, target 3,
  // the sub-trial number, the target "cat" and the response.
  EXPECT_NE(after.find("\n1,3,1,cat,c,"), std::string::npos) << after;
  EXPECT_NE(after.find("\n1,3,2,cat,a,"), std::string::npos) << after;
  EXPECT_NE(before.find(",BadHandwriting,"), std::string::npos);
}

TEST_F(SessionTest, AResumedSessionReviewsItsCodedTrialsWhenAsked) {
  code(1);
  code(2);
  auto list = trials({1, 2, 3});
  rawsession::RawDataset ds(list);
  std::set<long long> processed;
  bool review = false;
  {
    ScriptedPrompter p;
    p.dialog<QuestionDialog>([](QuestionDialog& d) {
      auto* b = d.findChild<QPushButton*>("answer_3");
      EXPECT_EQ(b->text().toStdString(), "Review the encoded trials, then go on");
      b->click();
      return d.result();
    });
    // Besides filling the processed set, the call reports through its last argument that a review
    // was chosen. Both results have to be handed on to code_experiment().
    ASSERT_TRUE(mark_processed_trials(ds, coded(), processed, &review));
  }
  EXPECT_TRUE(review);
  EXPECT_EQ(processed, (std::set<long long>{1, 2}));
  // Every trial in turn, the coded ones as saved; back steps reach them too.
  std::vector<std::string> status;
  const auto look_then = [&](const char* k) {
    return [&status, k](Window& w) {
      status.push_back(w.findChild<QLabel*>("status_line")->text().toStdString());
      key(w, k);
    };
  };
  ScriptedPrompter p;
  settings_ok(p);
  p.window<Window>(look_then("a"))  // trial 1, accepted as saved
      .window<Window>(look_then("p"))  // trial 2: back
      .window<Window>(look_then("a"))  // trial 1 again
      .window<Window>(look_then("a"))  // trial 2
      .window<Window>(look_then("a"))  // trial 3, the proposal
      .information("Finished encoding");
  glyphora::diag::Capture quiet;
  code_experiment(list, out(), processed, review);
  // Without the review flag, trials 1 and 2 would be passed over and only 3 shown. Here the back
  // step from 2 reaches the coded trial 1, and the way forward shows 2 again.
  EXPECT_EQ(shown(p), (std::vector<long long>{1, 2, 1, 2, 3}));
  ASSERT_EQ(status.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(status[i].find("saved as OK"), std::string::npos) << status[i];
  // Trial 3 has no saved coding, so its status line must not claim one.
  EXPECT_EQ(status[4].find("saved as"), std::string::npos) << status[4];
}

TEST_F(SessionTest, ChooseTrialDialogChecks) {
  // With no trials there is nothing to select, so validation writes its warning in the dialog
  // itself, without a box.
  ChooseTrialDialog empty(nullptr, {});
  empty.validate_and_accept();
  EXPECT_EQ(empty.warning()->text().toStdString(), "Invalid trial: please select a valid trial");
  auto list = trials({4, 9});
  ChooseTrialDialog d(list[1], list);
  // The trial given as current is preselected: trial 9 is at index 1. Accepting without a change
  // hands back the same list entry.
  EXPECT_EQ(d.combo()->currentIndex(), 1);
  d.validate_and_accept();
  EXPECT_EQ(d.get_selected_trial(), list[1]);
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(SessionTest, DatasetTitle) {
  std::filesystem::create_directories(dir.file("lab/coded/s01"));
  // Keeps the last three parts of the path. A slash at the end adds no empty part, and a path with
  // fewer parts comes back whole, with its leading slash.
  EXPECT_EQ(last_n_basenames(dir.file("lab/coded/s01"), 3), "lab/coded/s01");
  EXPECT_EQ(last_n_basenames(dir.file("lab/coded/s01/"), 3), "lab/coded/s01");
  EXPECT_EQ(last_n_basenames("/coded", 3), "/coded");
}

// One row of the resume table: the trials in the raw session, those already coded, and what the
// user is then asked and what follows.
struct ResumeCase {
  std::vector<long long> raw;
  std::vector<long long> coded;
  std::vector<std::string> lines;  // question lines, or the box title when no question
  // Other values pick the button named "answer_N".
  int answer;                      // -2: no question
  // The expected return value of mark_processed_trials(): whether the session goes on.
  bool go_on;
  // In ascending order, since it is compared with the contents of a std::set.
  std::vector<long long> marked;
};

TEST_F(SessionTest, ResumeDecisionRows) {
  // The wording depends on where the gaps are. With raw trials 1 to 5, coded 1, 2, 5 reaches the
  // last trial and reads as a finished session with skips; 1, 2, 4 stops short of it and is
  // reported as "#1-4" with skips; 1, 2 has no gap. A fully coded session goes on with nothing
  // marked, so its trials are presented again. Trial 7 is not in the raw session, which ends in an
  // error box instead of a question.
  const std::vector<ResumeCase> cases = {
      {{1, 2, 3}, {1, 2, 3},
       {"The destination folder seems to contains the coding of all trials.", "What would you like to do?"}, 2, true, {}},
      {{1, 2, 3, 4, 5}, {1, 2, 5},
       {"The destination folder is not empty.",
        "It looks as if the session was already encoded, but some trials were skipped.What would you like to do?"},
       2, true, {1, 2, 5}},
      {{1, 2, 3, 4, 5}, {1, 2}, {"Some of the trials in this session were already encoded.",
                                 "The encoded-data folder already contains coding for trials #1-2.", "What do you want to do?"},
       2, true, {1, 2}},
      {{1, 2, 3, 4, 5}, {1}, {"Some of the trials in this session were already encoded.",
                              "The encoded-data folder already contains coding for trial #1.", "What do you want to do?"},
       0, false, {}},
      {{1, 2, 3, 4, 5}, {1, 2, 4},
       {"Some of the trials in this session were already encoded.",
        "The encoded-data folder already contains coding for trials #1-4, although some trials were skipped.",
        "What do you want to do?"},
       2, true, {1, 2, 4}},
      {{1, 2, 3}, {7}, {"Session was already coded"}, -2, false, {}},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so the coding left by the case before has to go first.
    glyphora::codedsession::delete_coded_session_files(coded());
    for (long long id : c.coded) code(id);
    auto list = trials(c.raw);
    rawsession::RawDataset ds(list);
    ScriptedPrompter p;
    std::vector<std::string> lines;
    if (c.answer == -2) {
      p.critical(QString::fromStdString(c.lines[0]));
    } else {
      p.dialog<QuestionDialog>([&](QuestionDialog& d) {
        // Collects the text of every label in the dialog, so an extra or missing line fails the
        // comparison as well as a changed one.
        for (auto* l : d.findChildren<QLabel*>()) lines.push_back(l->text().toStdString());
        d.findChild<QPushButton*>(QString("answer_%1").arg(c.answer))->click();
        return d.result();
      });
    }
    std::set<long long> processed;
    EXPECT_EQ(mark_processed_trials(ds, coded(), processed), c.go_on);
    if (c.answer != -2) {
      EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(std::vector<long long>(processed.begin(), processed.end()), c.marked);
  }
}

TEST_F(SessionTest, StartingOverAsksForConfirmationAndEmptiesTheFolder) {
  std::set<long long> processed;
  code(1);
  code(2);
  const std::string own = glyphora::files::join(coded(), "CV.pdf");
  glyphora::files::replace_file(own, "mine");
  auto list = trials({1, 2, 3});
  rawsession::RawDataset ds(list);
  ScriptedPrompter p;
  // A negative number closes the question without an answer; others click the button of that
  // number.
  auto click = [](int i) {
    return [i](QuestionDialog& d) {
      if (i < 0) return int(QDialog::Rejected);
      d.findChild<QPushButton*>(QString("answer_%1").arg(i))->click();
      return d.result();
    };
  };
  // The question comes three times: after Escape, after a "no" to the deletion, and finally with
  // the deletion confirmed. Only the last empties the folder and lets the call return true.
  p.dialog<QuestionDialog>([&](QuestionDialog& d) {
     EXPECT_EQ(d.findChild<QPushButton*>("answer_2")->text().toStdString(), "Continue encoding from trial 3");
     return click(-1)(d);  // Escape: asked again
   })
      .dialog<QuestionDialog>(click(1))
      .question("Delete a session", false)
      .dialog<QuestionDialog>(click(1))
      .question("Delete a session", true);
  glyphora::diag::Capture out;
  EXPECT_TRUE(mark_processed_trials(ds, coded(), processed));
  // Only the session's files go; the coder's own file stays and is listed
  // (the lock stays with the writer that holds it).
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(coded()))
    if (e.path().filename() != ".glyphora.lock") left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{own});
  EXPECT_NE(out.text().find("Kept " + own + ": not a file of a coded session\n"), std::string::npos) << out.text();
}

TEST_F(SessionTest, OtherResumeOutcomes) {
  std::set<long long> processed;
  auto list = trials({1, 2});
  rawsession::RawDataset ds(list);
  {  // no index: no question
    // Nothing is scripted, as no box is expected: a folder without an index goes on silently, and
    // an empty raw dataset is turned down silently.
    ScriptedPrompter p;
    EXPECT_TRUE(mark_processed_trials(ds, coded(), processed));
    rawsession::RawDataset none;
    EXPECT_FALSE(mark_processed_trials(none, coded(), processed));
  }
  {  // an index without rows: go on, nothing marked
    // The blocks with an index of their own use separate folders, so coded() stays empty until the
    // trials are coded at the end.
    TempDir empty_index;
    empty_index.write("trials.csv", "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,"
                                    "has_corrections,traj_file_name,time_in_day,date,sound_file_length\n");
    ScriptedPrompter p;
    EXPECT_TRUE(mark_processed_trials(ds, empty_index.str(), processed));
  }
  {  // a raw session folder chosen as coded folder
    TempDir raw;
    // A raw session has a trials.csv too, so the presence of that file alone does not make a
    // folder a coded one.
    glyphora::corpus::write_raw_session(raw.str(), {});
    ScriptedPrompter p;
    p.critical("Invalid folder");
    EXPECT_FALSE(mark_processed_trials(ds, raw.str(), processed));
  }
  {  // an unreadable index
    TempDir bad;
    // The header is valid, but the row has "x" as its trial_id, where a number belongs.
    bad.write("trials.csv", "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,"
                            "has_corrections,traj_file_name,time_in_day,date,sound_file_length\nx,1,1,a,,0,OK,0,f,t,d,0\n");
    ScriptedPrompter p;
    p.critical("Invalid target directory");
    EXPECT_FALSE(mark_processed_trials(ds, bad.str(), processed));
  }
  code(1);
  code(2);
  EXPECT_TRUE(all_trials_are_coded(coded(), list));
  // One raw trial without coding is enough for the answer to be false.
  EXPECT_FALSE(all_trials_are_coded(coded(), trials({1, 2, 3})));
}
