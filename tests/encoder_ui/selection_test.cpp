/*
 * Drives an encoding window the way a user does: a key starts a command, clicks on points choose
 * strokes or characters, and Return confirms or Escape cancels. The outcome is read from the
 * colour of points, where green marks the selection, and from the window's result, extra info and
 * character list. The window works on the same character objects as the test's own list, so a
 * change made on one side shows on the other. A message box must be announced to a
 * ScriptedPrompter before the key press that opens it.
 */
#include <gtest/gtest.h>

#include "support/scripted_prompter.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;

namespace {

// The helpers click and read the first ink point of a character, or the first point of a stroke,
// so what they are given must have one. A colour read this way says nothing about the other
// strokes of the character.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_config(); }
  void click(TrialEncodingWindow& w, const UiCharacterPtr& c) { w.on_graph_clicked(at(w, c->on_paper_dots()[0])); }
  void click(TrialEncodingWindow& w, const UiStrokePtr& s) { w.on_graph_clicked(at(w, s->trajectory[0])); }
  QString color(TrialEncodingWindow& w, const UiCharacterPtr& c) { return color_of(w, c->on_paper_dots()[0]); }
};

// Compared as text, so the case of the hex digits counts.
const QString green = "#00FF00";

}  // namespace

TEST_F(SelectionTest, DeleteModeTogglesAStrokeAndReportsAnEmptyConfirm) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  TrialEncodingWindow& win = *w.window;
  key(win, "d");
  const UiStrokePtr ink = chars[1]->on_paper_strokes()[0];
  click(win, ink);
  EXPECT_EQ(color(win, chars[1]), green);
  click(win, ink);
  EXPECT_EQ(color(win, chars[1]).toStdString(), "#00FFFF");  // its own cyan again
  ScriptedPrompter p;
  p.critical("Error in GlyphoraEncoder", QString("Error when trying to delete a character: Deleted stroke was not found in this trial"));
  // Both clicks cancelled out, so nothing is selected. The confirm still ends with rerun, after
  // the error box, and all three characters remain.
  key(win, "\r", Qt::Key_Return);
  EXPECT_EQ(win.result(), WindowResult::rerun);
  EXPECT_EQ(win.characters().size(), 3u);
}

TEST_F(SelectionTest, DeleteConfirmAppliesOrShowsTheRefusal) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  // The Hebrew letter gimel, which shares its key with D on a Hebrew keyboard: the command must
  // start whichever layout is active.
  key(*w.window, "\u05D2");
  click(*w.window, chars[1]->on_paper_strokes()[0]);
  // Key_Enter is the keypad's key and must confirm just as Key_Return does.
  key(*w.window, "\r", Qt::Key_Enter);
  EXPECT_EQ(w.window->result(), WindowResult::rerun);
  EXPECT_EQ(w.window->characters().size(), 1u);

  auto single = trial_of(1);
  auto one = create_default_characters(single.traj_points, 0.33);
  auto w1 = drawn_window(single, one);
  ScriptedPrompter p;
  p.critical("Invalid deletion attempt", QString("You cannot delete the last character in the trial"));
  key(*w1.window, "d");
  click(*w1.window, one[0]->on_paper_strokes()[0]);
  key(*w1.window, "\r", Qt::Key_Return);
  // A refused deletion also ends in rerun, not only an applied one.
  EXPECT_EQ(w1.window->result(), WindowResult::rerun);
}

TEST_F(SelectionTest, CharacterSplitNeedsACharacterOfSeveralStrokes) {
  auto trial = trial_of(2, 3);  // two characters of three ink strokes each
  auto chars = create_default_characters(trial.traj_points, 0.33);
  ASSERT_EQ(chars.size(), 2u);
  auto w = drawn_window(trial, chars);
  key(*w.window, "c");
  const auto ink = chars[0]->on_paper_strokes();
  // The click on the second of three strokes marks the first two: the split falls after the
  // clicked stroke, and the third keeps its colour.
  w.window->on_graph_clicked(at(*w.window, ink[1]->trajectory[0]));
  EXPECT_EQ(color_of(*w.window, ink[0]->trajectory[0]), green);
  EXPECT_EQ(color_of(*w.window, ink[1]->trajectory[0]), green);
  EXPECT_EQ(color_of(*w.window, ink[2]->trajectory[0]).toStdString(), "#FF6600");
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  EXPECT_EQ(w.window->characters().size(), 3u);

  auto single = trial_of(2, 1);
  auto plain = create_default_characters(single.traj_points, 0.33);
  auto w1 = drawn_window(single, plain);
  key(*w1.window, "c");
  click(*w1.window, plain[0]);
  // A character with one ink stroke has no place to split, so the click selects nothing and the
  // Return below leaves both characters.
  EXPECT_NE(color(*w1.window, plain[0]), green);
  key(*w1.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w1.window->characters().size(), 2u);
}

TEST_F(SelectionTest, MergeOfTheLastCharacterTakesTheOneBefore) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "\u05E6");
  // Nothing follows the third character, so its partner is the second. The merged character then
  // stands at index 1 with the ink strokes of both.
  click(*w.window, chars[2]);
  EXPECT_NE(color(*w.window, chars[0]), green);
  EXPECT_EQ(color(*w.window, chars[1]), green);
  EXPECT_EQ(color(*w.window, chars[2]), green);
  key(*w.window, "\r", Qt::Key_Return);
  ASSERT_EQ(w.window->characters().size(), 2u);
  EXPECT_EQ(w.window->characters()[1]->on_paper_strokes().size(), 2u);
}

TEST_F(SelectionTest, TrialSplitHighlightsTheSeriesAndReplacesTheTrial) {
  auto trial = trial_of(4);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "t");
  // A click on the third of four characters selects everything up to and including it, which gives
  // the lists of 3 and 1 below.
  click(*w.window, chars[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(color(*w.window, chars[i]), green);
  EXPECT_NE(color(*w.window, chars[3]), green);
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::replace_trial);
  ASSERT_EQ(w.window->extra_info().lists.size(), 2u);
  EXPECT_EQ(w.window->extra_info().lists[0].size(), 3u);
  EXPECT_EQ(w.window->extra_info().lists[1].size(), 1u);
}

TEST_F(SelectionTest, ExtendingSelectsAtMostTwoGroupsAndDisconnectsAGroup) {
  auto trial = trial_of(4);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "x");
  click(*w.window, chars[0]);
  click(*w.window, chars[2]);
  click(*w.window, chars[3]);  // a third group: nothing changes
  EXPECT_NE(color(*w.window, chars[3]), green);
  click(*w.window, chars[0]);  // unselects
  EXPECT_NE(color(*w.window, chars[0]), green);
  click(*w.window, chars[1]);
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->result(), WindowResult::rerun);
  // The value is a character number, not an index: 2 is chars[1], the earlier of the two selected.
  EXPECT_EQ(chars[2]->extends, 2);

  // Clicking an extending character brings its whole group; Confirm disconnects it.
  chars[3]->extends = 2;
  // Characters 3 and 4 now both extend 2, so one click selects three characters. The limit of two
  // counts groups, not characters.
  auto w2 = drawn_window(trial, chars);
  key(*w2.window, "x");
  click(*w2.window, chars[2]);
  for (int i : {1, 2, 3}) EXPECT_EQ(color(*w2.window, chars[static_cast<std::size_t>(i)]), green);
  key(*w2.window, "\r", Qt::Key_Return);
  for (const auto& c : chars) EXPECT_FALSE(c->extends.has_value());
}

TEST_F(SelectionTest, EscapeRestoresColoursAndLeavesTheWindowOpen) {
  auto trial = trial_of(3);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  // One window serves all four commands, so each pass also relies on the Escape before it having
  // ended the previous command completely.
  for (const char* k : {"m", "t", "x", "s"}) {
    key(*w.window, k);
    click(*w.window, chars[1]);
    key(*w.window, "", Qt::Key_Escape);
    for (const auto& c : chars) EXPECT_NE(color(*w.window, c), green) << k;
    EXPECT_EQ(w.window->instructions()->text(), "");
    EXPECT_TRUE(w.window->current_command().has_value() == false);
  }
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
}

TEST_F(SelectionTest, StrokeSplitHandsTheStrokeToTheController) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  key(*w.window, "s");
  key(*w.window, "\r", Qt::Key_Return);  // nothing selected
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
  auto w2 = drawn_window(trial, chars);
  key(*w2.window, "\u05D3");
  click(*w2.window, chars[1]);
  key(*w2.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w2.window->result(), WindowResult::split_stroke);
  // The window does not split the stroke itself: the result asks for it, and extra_info carries
  // the very stroke object, here the ink stroke of the clicked character.
  EXPECT_EQ(w2.window->extra_info().stroke, chars[1]->on_paper_strokes()[0]);
}

TEST_F(SelectionTest, AFailedConfirmIsShownAndEndsTheSelection) {
  auto trial = trial_of(2, 3);
  auto chars = create_default_characters(trial.traj_points, 0.33);
  auto w = drawn_window(trial, chars);
  TrialEncodingWindow& win = *w.window;
  key(win, "c");
  const auto ink = chars[0]->on_paper_strokes();
  click(win, ink[1]);
  // Makes sure that the selection was accepted before the stroke is removed; otherwise the refusal
  // below would have another cause.
  ASSERT_EQ(color_of(win, ink[0]->trajectory[0]), green);
  // The chosen stroke leaves its character behind the window's back: the
  // split refuses it.
  std::erase(chars[0]->strokes, ink[1]);
  {
    ScriptedPrompter p;
    p.critical("Error in GlyphoraEncoder", QString("GlyphoraEncoder problem: the chosen stroke is not in the chosen character"));
    key(win, "\r", Qt::Key_Return);
  }
  EXPECT_FALSE(win.current_command().has_value());
  EXPECT_TRUE(win.instructions()->text().trimmed().isEmpty());
  // The first stroke is still in its character and must lose the green even though the split
  // failed.
  EXPECT_NE(color_of(win, ink[0]->trajectory[0]), green);
  ScriptedPrompter none;  // a second Return has nothing to confirm: no box
  key(win, "\r", Qt::Key_Return);
}
