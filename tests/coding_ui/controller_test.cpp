/*
 * Runs whole trials through CodingController::encode and checks the outcome it returns, what its
 * windows show and which rows reach the coded folder's trials index. Except in the test that uses
 * the real event loop, a ScriptedPrompter stands in for the coder: its steps are queued before
 * encode is called, in the order in which windows and dialogs are expected to come up. A window
 * step does its checks first and ends with a key, click or close that hands control back to the
 * controller, which then shows the next state or returns. Saved results are read back from disk,
 * not from the controller.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "coding/ui/controller.hpp"
#include "coding/ui/split_stroke_dialog.hpp"
#include "ui/graphics_view.hpp"
#include "support/scripted_prompter.hpp"
#include "support/temp_dir.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;
using Window = TrialEncodingWindow;

namespace {

class ControllerTest : public ::testing::Test {
 protected:
  // The configuration is shared by the whole program, so it is reset before a test changes it.
  // With the response optional, accepting a trial raises no response prompt, and the scripts below
  // need no step for one.
  void SetUp() override {
    reset_app_config();
    app_config().response_mandatory = ResponseMandatory::Optional;
  }
  // Reads the index file afresh on each call, so it can be used inside a window step to see what
  // has been saved so far. The pairs keep the file's row order: a trial saved in two parts gives
  // {7, 1}, {7, 2}.
  std::vector<std::pair<long long, long long>> index() {
    std::vector<std::pair<long long, long long>> out;
    for (const auto& r : glyphora::codedsession::detail::load_trials_index(dir.str()))
      out.emplace_back(r.get("trial_id").as_int(), r.get("sub_trial_num").as_int());
    return out;
  }
  // The row is a position in the index counted from 0, not a trial id, and it must exist.
  std::string rc_of(std::size_t row) { return glyphora::codedsession::detail::load_trials_index(dir.str())[row].get("rc").to_string(); }
  TempDir dir;
  // The coded folder open for writing, as the application holds it.
  glyphora::codedsession::CodedFolder& out() {
    // Opened on first use and then reused, so several controllers in one test write through the
    // same folder object.
    if (!folder) folder.emplace(glyphora::codedsession::CodedFolder::open_for_writing(dir.str()));
    return *folder;
  }
  // Declared after dir, so it is destroyed before the temporary directory is.
  std::optional<glyphora::codedsession::CodedFolder> folder;
};

void press(Window& w, const char* k) { key(w, k); }
// Splits the trial after its first character.
void split_after_first(Window& w) {
  // The order matters: the key starts the command, the click picks the character and Return
  // confirms. That ends this showing of the window, so the caller's next queued step gets the
  // first part alone.
  key(w, "t");
  w.on_graph_clicked(at(w, ink_sample(w.characters(), 0, 0)));
  key(w, "\r", Qt::Key_Return);
}

using Pairs = std::vector<std::pair<long long, long long>>;

}  // namespace

TEST_F(ControllerTest, TrialWithoutInkIsSavedEmptyWithoutAWindow) {
  ScriptedPrompter p;
  // The third value of a point is its pressure. The second point has a pressure of 3, yet the
  // trial still counts as having no ink. No window step is queued because encode is expected to
  // return without asking.
  rawsession::RawTrial trial(4, "2", "a", std::vector<glyphora::trajectory::TrajectoryPoint>{{0, 0, 0, 0}, {1, 1, 3, 0.1}});
  CodingController c(out());
  EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  EXPECT_EQ(index(), (Pairs{{4, 1}}));
  EXPECT_EQ(rc_of(0), "empty");
}

TEST_F(ControllerTest, AcceptingSubTrialOneRemovesEarlierCodingOfTheTrial) {
  auto trial = trial_of(2);
  // Leaves a row for sub-trial 2 from an earlier coding. Accepting the undivided trial as
  // sub-trial 1 has to remove it, or the index would hold both {7, 2} and {7, 1}.
  glyphora::coding::save_trial(trial, "", "OK", create_default_characters(trial.samples, 0.33), 2, out());
  ScriptedPrompter p;
  p.window<Window>([](Window& w) { press(w, "a"); });
  // The second argument is the folder name shown in the window title; it need not match the
  // directory written to.
  CodingController c(out(), std::string("lab/coded/s01"));
  EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  EXPECT_EQ(index(), (Pairs{{7, 1}}));
  EXPECT_EQ(p.log.back(), "window: [Saving to .../lab/coded/s01]    Trial #7, target=cat (2 characters, 2 strokes)");
}

TEST_F(ControllerTest, SplitTrialGivesTwoSubTrials) {
  auto trial = trial_of(3);
  {
    // The inner block ends this script before the second one is made, so one script is in force at
    // a time.
    ScriptedPrompter p;
    p.window<Window>(split_after_first)
        .window<Window>([](Window& w) {
          EXPECT_EQ(w.characters().characters.size(), 1u);
          press(w, "a");
        })
        .window<Window>([](Window& w) {
          EXPECT_EQ(w.characters().characters.size(), 2u);
          // The error code is chosen before the key, because "o" accepts with whatever the box
          // holds; it ends up as the rc of the second row.
          w.error_combo()->setCurrentText("TooConnected");
          press(w, "o");
        });
    EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::next);
    EXPECT_EQ(index(), (Pairs{{7, 1}, {7, 2}}));
    EXPECT_EQ(rc_of(1), "TooConnected");
  }
  // Skipping the first part saves the second part only, as sub-trial 2.
  out().delete_trial(7);
  ScriptedPrompter p;
  p.window<Window>(split_after_first).window<Window>([](Window& w) { press(w, "k"); }).window<Window>([](Window& w) {
    press(w, "a");
  });
  EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::next);
  EXPECT_EQ(index(), (Pairs{{7, 2}}));
}

TEST_F(ControllerTest, ResetDuringTheSecondPartStartsOverUnsplit) {
  auto trial = trial_of(3);
  ScriptedPrompter p;
  p.window<Window>(split_after_first)
      .window<Window>([](Window& w) { press(w, "a"); })
      .window<Window>([&](Window& w) {
        EXPECT_EQ(index(), (Pairs{{trial.trial_id, 1}}));  // the first part saved
        key(w, "r");
      })
      .question("Reset trial", true)
      .window<Window>([&](Window& w) {
        // The saved row is already gone from disk when the whole trial is shown again, so the
        // final accept leaves {7, 1} and no trace of the split.
        EXPECT_TRUE(index().empty());
        EXPECT_EQ(w.characters().characters.size(), 3u);
        press(w, "a");
      });
  EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::next);
  EXPECT_EQ(index(), (Pairs{{7, 1}}));
}

TEST_F(ControllerTest, SettingsStrokeSplitAndResponseCarrying) {
  auto trial = trial_of(2, 1, 7, "ab");
  ScriptedPrompter p;
  p.window<Window>([](Window& w) { w.button(Command::enter_response)->click(); })
      .text("Enter response", [](const QString&, const QString&) { return QString("ab"); })
      .window<Window>([](Window& w) {
        EXPECT_EQ(w.user_response(), "ab");  // carried through the redraw
        press(w, "e");
      })
      .dialog<SettingsDialog>([](SettingsDialog&) { return int(QDialog::Rejected); })
      .window<Window>([](Window& w) {
        EXPECT_EQ(w.user_response(), "");  // started over
        press(w, "s");
        w.on_graph_clicked(at(w, ink_sample(w.characters(), 0, 0)));
        // Return confirms the picked stroke; the split dialog opens after that, as a separate step
        // of the script.
        key(w, "\r", Qt::Key_Return);
      })
      .dialog<SplitStrokeDialog>([](SplitStrokeDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
      })
      .window<Window>([](Window& w) {
        EXPECT_EQ(w.characters().characters.size(), 2u);  // unchanged after the cancelled dialog
        press(w, "p");
      });
  EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::prev);
  EXPECT_TRUE(index().empty());
}

TEST_F(ControllerTest, ClosingByTheTitleBarShowsTheSameTrialAgain) {
  auto trial = trial_of(2);
  ScriptedPrompter p;
  // Closing the window gives no outcome, so encode shows the trial again and the second step has
  // to quit properly, with its confirmation.
  p.window<Window>([](Window& w) { w.close(); }).window<Window>([](Window& w) { press(w, "q"); }).question("Quit", true);
  EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::quit);
}

// The window and the split-stroke dialog fit the screen's available area with
// every control on it, whatever the trial's shape: the drawing takes what the
// controls leave (before, a tall trial pushed the buttons below the screen).
TEST_F(ControllerTest, TheWindowAndTheSplitDialogFitTheScreen) {
  const QSize screen = glyphora::ui::screen_size();
  auto fits = [&](QWidget& w, const std::string& what) {
    // The widget is shown before it is measured, so that the layout has given the buttons their
    // places.
    w.show();
    EXPECT_LE(w.height(), screen.height() - 40) << what;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
      // A button's position is relative to its parent, which may be nested; mapTo turns it into
      // the window's own coordinates before the comparison.
      const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
      EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(r)) << what << " " << b->text().toStdString();
    }
  };
  for (const bool tall : {true, false}) {
    // A stroke 10 times taller than wide, or wider than tall.
    std::vector<glyphora::trajectory::TrajectoryPoint> pts;
    // Makes 41 points. In the tall case x alternates between 0 and 10 while y runs from 0 to 400;
    // the wide case swaps the two. The constant pressure keeps them in a single stroke.
    for (int i = 0; i <= 40; ++i)
      pts.push_back(tall ? glyphora::trajectory::TrajectoryPoint{i % 2 * 10.0, i * 10.0, 50, i * 0.01}
                         : glyphora::trajectory::TrajectoryPoint{i * 10.0, i % 2 * 10.0, 50, i * 0.01});
    rawsession::RawTrial trial(5, "1", "a", pts);
    ScriptedPrompter p;
    p.window<Window>([&](Window& w) {
       fits(w, tall ? "tall window" : "wide window");
       key(w, "s");
       w.on_graph_clicked(at(w, ink_sample(w.characters(), 0, 3)));
       key(w, "\r", Qt::Key_Return);
     })
        .dialog<SplitStrokeDialog>([&](SplitStrokeDialog& d) {
          fits(d, tall ? "tall dialog" : "wide dialog");
          return int(QDialog::Rejected);
        })
        .window<Window>([](Window& w) { press(w, "q"); })
        .question("Quit", true);
    CodingController c(out());
    EXPECT_EQ(c.encode(trial), TrialOutcome::quit);
  }
}

TEST_F(ControllerTest, TheWindowShowsWhereTheTrialStands) {
  auto trial = trial_of(2);
  QString status;
  ScriptedPrompter p;
  p.window<Window>([&](Window& w) {
    // Read before the key, while the trial is still on show.
    status = w.status_line()->text();
    press(w, "k");
  });
  CodingController c(out());
  // Set before encode, which puts the three numbers into the status line: trial 3 of 11, 2 coded.
  // The sub-trial number does not come from here.
  c.place = CodingController::SessionPlace{3, 11, 2};
  c.encode(trial);
  EXPECT_EQ(status, "Trial 3 of 11 (sub-trial 1), 2 coded   |   No command in progress");
}

namespace {

// One click is enough: the picked character is joined with the one after it, so three characters
// become two.
void merge_first_two(Window& w) {
  press(w, "m");
  w.on_graph_clicked(at(w, ink_sample(w.characters(), 0, 0)));
  key(w, "\r", Qt::Key_Return);
}

}  // namespace

// An edit, an undo and a redo save exactly what the edit alone saves; undo
// goes back to the proposal and never past it.
TEST_F(ControllerTest, UndoAndRedoComeBackToTheSameCoding) {
  auto trial = trial_of(3);
  // Holds the reference result: the same edit saved without undo or redo, in a folder of its own,
  // for the file comparison at the end.
  TempDir direct;
  {
    ScriptedPrompter p;
    p.window<Window>(merge_first_two).window<Window>([](Window& w) { press(w, "a"); });
    auto direct_out = glyphora::codedsession::CodedFolder::open_for_writing(direct.str());
    CodingController c(direct_out);
    EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  }
  std::vector<std::size_t> shown;
  std::vector<std::pair<bool, bool>> buttons;
  // Called first in each step, since the action that follows ends that showing.
  auto look = [&](Window& w) {
    shown.push_back(w.characters().characters.size());
    buttons.emplace_back(w.button(Command::undo)->isEnabled(), w.button(Command::redo)->isEnabled());
  };
  ScriptedPrompter p;
  p.window<Window>([&](Window& w) { look(w); merge_first_two(w); })
      .window<Window>([&](Window& w) { look(w); w.button(Command::undo)->click(); })
      .window<Window>([&](Window& w) { look(w); w.button(Command::redo)->click(); })
      .window<Window>([&](Window& w) { look(w); press(w, "a"); });
  CodingController c(out());
  EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  EXPECT_EQ(shown, (std::vector<std::size_t>{3, 2, 3, 2}));
  // Pairs are (undo, redo). Nothing can be undone at the proposal; the merge enables undo; undoing
  // it swaps that for redo; redoing swaps it back.
  EXPECT_EQ(buttons, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, false}}));
  for (const char* f : {"trials.csv", "strokes.csv", "characters.csv", "trajectory_trial_7_target_3.csv"})
    EXPECT_EQ(dir.read(f), direct.read(f)) << f;
}

// A trial split is undone with the part that waited; once the first part is
// saved, the second part starts a new history.
TEST_F(ControllerTest, UndoTakesBackATrialSplitButNeverASave) {
  auto trial = trial_of(3);
  std::vector<std::size_t> shown;
  std::vector<bool> can_undo;
  auto look = [&](Window& w) {
    shown.push_back(w.characters().characters.size());
    can_undo.push_back(w.button(Command::undo)->isEnabled());
  };
  ScriptedPrompter p;
  p.window<Window>([&](Window& w) { look(w); split_after_first(w); })
      .window<Window>([&](Window& w) { look(w); w.button(Command::undo)->click(); })
      .window<Window>([&](Window& w) { look(w); split_after_first(w); })
      .window<Window>([&](Window& w) { look(w); press(w, "a"); })
      .window<Window>([&](Window& w) { look(w); press(w, "a"); });
  CodingController c(out());
  EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  // The split shows 1 of 3 characters, undo brings back all 3, the second split shows 1 again, and
  // accepting it leads to the remaining 2. Undo is off there because the first part is already
  // saved.
  EXPECT_EQ(shown, (std::vector<std::size_t>{3, 1, 3, 1, 2}));
  EXPECT_EQ(can_undo, (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(index(), (Pairs{{7, 1}, {7, 2}}));
}

// The application's own event loop, without a script: the one window is
// shown once, keys arrive through the loop, the trial is split and both
// parts accepted in the same window, which then closes and ends the loop.
TEST_F(ControllerTest, TheOneWindowRunsInTheRealEventLoopUntilTheTrialEnds) {
  auto trial = trial_of(3);
  CodingController c(out());
  Window& w = c.window();
  int turns = 0;
  // The timers fire inside the loop that encode runs. Each later turn is scheduled from within the
  // one before, so the order holds however slow a turn is. Capturing locals by reference works
  // because encode does not return until the trial ends.
  auto later = [](std::function<void()> f) { QTimer::singleShot(50, f); };
  later([&] {
    ++turns;
    EXPECT_TRUE(w.isVisible());
    split_after_first(w);
    later([&] {
      ++turns;
      press(w, "a");
      later([&] {
        ++turns;
        EXPECT_EQ(w.characters().characters.size(), 2u);  // the second part, in the same window
        press(w, "a");
      });
    });
  });
  EXPECT_EQ(c.encode(trial), TrialOutcome::next);
  // Without this count, checks inside a turn that did not run would go unnoticed.
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(index(), (Pairs{{7, 1}, {7, 2}}));
  EXPECT_FALSE(w.isVisible());
}

// The coder's new settings reach the session: the trial starts over with
// the proposal chosen, and the folder keeps the choice.
TEST_F(ControllerTest, NewSettingsProposeTheTrialAnew) {
  // The target has one letter but the writing has three strokes, so the two proposals give
  // different counts: 3 characters by strokes, 1 by letters.
  auto trial = trial_of(3, 1, 7, "x");
  ScriptedPrompter p;
  p.window<Window>([](Window& w) {
     EXPECT_EQ(w.characters().characters.size(), 3u);  // the default: one a stroke
     press(w, "e");
   })
      .dialog<SettingsDialog>([](SettingsDialog& d) {
        d.proposal_combo()->setCurrentIndex(1);  // the target's letters
        d.findChild<QPushButton*>("ok")->click();
        return d.result();
      })
      .window<Window>([](Window& w) {
        EXPECT_EQ(w.characters().characters.size(), 1u);  // one letter
        press(w, "p");
      });
  EXPECT_EQ(CodingController(out()).encode(trial), TrialOutcome::prev);
  // The choice is kept although the trial was left with "p" and nothing was accepted.
  EXPECT_EQ(glyphora::coding::folder_proposal(out().dir()), Proposal::letters);
}
