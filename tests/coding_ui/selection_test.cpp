#include <gtest/gtest.h>

#include "coding/ui/split_stroke_dialog.hpp"
#include "support/scripted_prompter.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;

namespace {

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_config(); }
  // On the first point on paper of character c.
  void click(TrialEncodingWindow& w, std::size_t c) { w.on_graph_clicked(at(w, ink_sample(w.characters(), c))); }
  void click_stroke(TrialEncodingWindow& w, std::size_t s) {
    w.on_graph_clicked(at(w, w.characters().strokes[s].begin));
  }
  QString color(TrialEncodingWindow& w, std::size_t c) { return color_of(w, ink_sample(w.characters(), c)); }
};

const QString green = "#00FF00";

}  // namespace

TEST_F(SelectionTest, DeleteModeTogglesAStrokeAndReportsAnEmptyConfirm) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  TrialEncodingWindow& win = *w.window;
  key(win, "d");
  const std::size_t ink = chars.ink_strokes(1)[0];
  click_stroke(win, ink);
  EXPECT_EQ(color(win, 1), green);
  click_stroke(win, ink);
  EXPECT_EQ(color(win, 1).toStdString(), "#00FFFF");  // its own cyan again
  ScriptedPrompter p;
  p.critical("Error in GlyphoraEncoder", QString("Error when trying to delete a character: Deleted stroke was not found in this trial"));
  key(win, "\r", Qt::Key_Return);
  EXPECT_EQ(win.result(), WindowResult::continue_editing);
  EXPECT_EQ(win.characters().characters.size(), 3u);
}

TEST_F(SelectionTest, DeleteConfirmAppliesOrShowsTheRefusal) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "\u05D2");
  click_stroke(*w.window, chars.ink_strokes(1)[0]);
  key(*w.window, "\r", Qt::Key_Enter);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->characters().characters.size(), 1u);

  auto single = trial_of(1);
  auto one = create_default_characters(single.samples, 0.33);
  auto w1 = drawn_window(single, one);
  ScriptedPrompter p;
  p.critical("Invalid deletion attempt", QString("You cannot delete the last character in the trial"));
  key(*w1.window, "d");
  click_stroke(*w1.window, one.ink_strokes(0)[0]);
  key(*w1.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w1.window->result(), WindowResult::continue_editing);
}

TEST_F(SelectionTest, CharacterSplitNeedsACharacterOfSeveralStrokes) {
  auto trial = trial_of(2, 3);  // two characters of three ink strokes each
  auto chars = create_default_characters(trial.samples, 0.33);
  ASSERT_EQ(chars.characters.size(), 2u);
  auto w = drawn_window(trial, chars);
  key(*w.window, "c");
  const auto ink = chars.ink_strokes(0);
  click_stroke(*w.window, ink[1]);
  EXPECT_EQ(color_of(*w.window, chars.strokes[ink[0]].begin), green);
  EXPECT_EQ(color_of(*w.window, chars.strokes[ink[1]].begin), green);
  EXPECT_EQ(color_of(*w.window, chars.strokes[ink[2]].begin).toStdString(), "#FF6600");
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->characters().characters.size(), 3u);

  auto single = trial_of(2, 1);
  auto plain = create_default_characters(single.samples, 0.33);
  auto w1 = drawn_window(single, plain);
  key(*w1.window, "c");
  click(*w1.window, 0);
  EXPECT_NE(color(*w1.window, 0), green);
  key(*w1.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w1.window->characters().characters.size(), 2u);
}

TEST_F(SelectionTest, MergeOfTheLastCharacterTakesTheOneBefore) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "\u05E6");
  click(*w.window, 2);
  EXPECT_NE(color(*w.window, 0), green);
  EXPECT_EQ(color(*w.window, 1), green);
  EXPECT_EQ(color(*w.window, 2), green);
  key(*w.window, "\r", Qt::Key_Return);
  ASSERT_EQ(w.window->characters().characters.size(), 2u);
  EXPECT_EQ(w.window->characters().ink_strokes(1).size(), 2u);
}

TEST_F(SelectionTest, TrialSplitHighlightsTheSeriesAndReplacesTheTrial) {
  auto trial = trial_of(4);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "t");
  click(*w.window, 2);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(color(*w.window, i), green);
  EXPECT_NE(color(*w.window, 3), green);
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->characters().characters.size(), 3u);
  ASSERT_EQ(w.window->coding().waiting().size(), 1u);
  EXPECT_EQ(w.window->coding().waiting()[0].characters.size(), 1u);
}

TEST_F(SelectionTest, ExtendingSelectsAtMostTwoGroupsAndDisconnectsAGroup) {
  auto trial = trial_of(4);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "x");
  click(*w.window, 0);
  click(*w.window, 2);
  click(*w.window, 3);  // a third group: nothing changes
  EXPECT_NE(color(*w.window, 3), green);
  click(*w.window, 0);  // unselects
  EXPECT_NE(color(*w.window, 0), green);
  click(*w.window, 1);
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->characters().characters[2].extends, 2);

  // Clicking an extending character brings its whole group; Confirm disconnects it.
  chars = w.window->characters();
  chars.characters[3].extends = 2;
  auto w2 = drawn_window(trial, chars);
  key(*w2.window, "x");
  click(*w2.window, 2);
  for (std::size_t i : {1, 2, 3}) EXPECT_EQ(color(*w2.window, i), green);
  key(*w2.window, "\r", Qt::Key_Return);
  for (const auto& c : w2.window->characters().characters) EXPECT_FALSE(c.extends.has_value());
}

TEST_F(SelectionTest, EscapeRestoresColoursAndLeavesTheWindowOpen) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  for (const char* k : {"m", "t", "x", "s"}) {
    key(*w.window, k);
    click(*w.window, 1);
    key(*w.window, "", Qt::Key_Escape);
    for (std::size_t c = 0; c < chars.characters.size(); ++c) EXPECT_NE(color(*w.window, c), green) << k;
    EXPECT_EQ(w.window->instructions()->text(), "");
    EXPECT_TRUE(w.window->current_command().has_value() == false);
  }
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
}

// The window makes the stroke split as it makes every edit: the dialog
// chooses where, and the cut is one edit, undone in one step.
TEST_F(SelectionTest, AStrokeSplitRunsTheDialogAndIsOneEdit) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "s");
  key(*w.window, "\r", Qt::Key_Return);  // nothing selected
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  auto w2 = drawn_window(trial, chars);
  ScriptedPrompter p;
  p.dialog<SplitStrokeDialog>([](SplitStrokeDialog& d) {
    d.on_graph_clicked(QPointF(-1e6, 0));  // the stroke's first point
    QTest::keyClick(&d, Qt::Key_Return);
    return d.result();
  });
  key(*w2.window, "\u05D3");
  click(*w2.window, 1);
  key(*w2.window, "\r", Qt::Key_Return);
  EXPECT_TRUE(p.done());
  EXPECT_EQ(w2.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w2.window->characters().characters.size(), 3u);
  w2.window->button(Command::undo)->click();
  EXPECT_EQ(w2.window->characters(), chars);
}

TEST_F(SelectionTest, AFailedConfirmIsShownAndEndsTheSelection) {
  auto trial = trial_of(2, 3);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  TrialEncodingWindow& win = *w.window;
  key(win, "c");
  const auto ink = chars.ink_strokes(0);
  click_stroke(win, ink[1]);
  ASSERT_EQ(color_of(win, chars.strokes[ink[0]].begin), green);
  // The chosen stroke leaves its character behind the window's back: the
  // split refuses it.
  const_cast<Segmentation&>(win.characters()).characters[0].end = ink[1];
  {
    ScriptedPrompter p;
    p.critical("Error in GlyphoraEncoder", QString("GlyphoraEncoder problem: the chosen stroke is not in the chosen character"));
    key(win, "\r", Qt::Key_Return);
  }
  EXPECT_FALSE(win.current_command().has_value());
  EXPECT_TRUE(win.instructions()->text().trimmed().isEmpty());
  EXPECT_NE(color_of(win, chars.strokes[ink[0]].begin), green);
  ScriptedPrompter none;  // a second Return has nothing to confirm: no box
  key(win, "\r", Qt::Key_Return);
}
