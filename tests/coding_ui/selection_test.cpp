#include <gtest/gtest.h>

#include <cmath>

#include "coding/letters.hpp"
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

namespace {

// One continuous stroke of 41 samples written as two arches (a valley at
// sample 21), cut into two characters after sample `cut`.
Segmentation two_arches(const rawsession::RawTrial& trial, std::size_t cut) {
  auto chars = create_default_characters(trial.samples, 0.33);
  split_stroke(chars, 1, cut);
  return chars;
}

rawsession::RawTrial arches_trial() {
  std::vector<glyphora::trajectory::TrajectoryPoint> pts{{0, 0, 0, 0}};
  for (int i = 0; i <= 40; ++i)
    pts.push_back({5.0 * i, 40 * std::abs(std::sin(3.14159265 * i / 20)), 60, 0.01 * (i + 1)});
  pts.push_back({200, 0, 0, 0.5});
  return rawsession::RawTrial(7, "3", "nn", std::move(pts));
}

}  // namespace

// B, then a click on a dot moves the boundary there in one edit (what a
// split and a merge give); the arrows move it a dot at a time and Enter
// confirms, from the keyboard alone; at a pen lift the click on a stroke's
// first dot moves the boundary to it.
TEST_F(SelectionTest, ABoundaryMovesToTheClickedDotOrByTheArrows) {
  const auto trial = arches_trial();
  const auto chars = two_arches(trial, 10);  // the second character begins at sample 11
  const auto moved_to = [&](std::size_t sample) {
    Segmentation expected = chars;
    move_boundary(expected, 1, sample);
    return expected;
  };
  auto w = drawn_window(trial, chars);
  key(*w.window, "b");
  EXPECT_EQ(w.window->current_command(), Command::move_boundary);
  EXPECT_NE(w.window->instructions()->text().indexOf("click a dot: the nearest boundary"), -1);
  w.window->on_graph_clicked(at(*w.window, 16));
  EXPECT_EQ(color_of(*w.window, 15), green);
  EXPECT_NE(color_of(*w.window, 16), green);
  key(*w.window, "\r", Qt::Key_Return);
  EXPECT_EQ(w.window->characters(), moved_to(16));
  w.window->button(Command::undo)->click();  // one edit
  EXPECT_EQ(w.window->characters(), chars);

  const struct {
    std::vector<Qt::Key> keys;
    std::size_t to;
  } by_keys[] = {
      {{Qt::Key_Right, Qt::Key_Right}, 13},
      {{Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}, 10},
      {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}, 10},  // one boundary only: Up and Down keep it
  };
  for (const auto& c : by_keys) {
    auto k = drawn_window(trial, chars);
    key(*k.window, "\u05E0");  // nun, on the B key of the Hebrew layout
    for (const Qt::Key arrow : c.keys) key(*k.window, "", arrow);
    key(*k.window, "\r", Qt::Key_Return);
    EXPECT_EQ(k.window->characters(), moved_to(c.to)) << c.to;
  }

  auto lifts = trial_of(2, 2);  // two characters of two strokes each
  const auto two = create_default_characters(lifts.samples, 0.33);
  auto l = drawn_window(lifts, two);
  key(*l.window, "b");
  click_stroke(*l.window, two.ink_strokes(0)[1]);
  key(*l.window, "\r", Qt::Key_Return);
  EXPECT_EQ(l.window->characters().ink_strokes(0).size(), 1u);
  EXPECT_EQ(l.window->characters().ink_strokes(1).size(), 3u);
}

// With the letters proposal a click beside the dots snaps to the nearest
// place where a letter may begin; a click on a dot takes that dot.
TEST_F(SelectionTest, WithTheLettersProposalAClickBesideTheDotsSnapsToACut) {
  app_config().proposal = Proposal::letters;
  const auto trial = arches_trial();
  const auto chars = two_arches(trial, 10);
  const auto cuts = cut_candidates(chars, 2);  // in the second character's stroke
  ASSERT_FALSE(cuts.empty());
  const std::size_t valley = cuts.front() + 1;
  auto w = drawn_window(trial, chars);
  key(*w.window, "b");
  // Beside the dot after the valley, nearer to it than to the valley.
  w.window->on_graph_clicked(0.25 * at(*w.window, valley) + 0.75 * at(*w.window, valley + 1));
  auto* s = static_cast<BoundarySelector*>(w.window->selection_handler());
  EXPECT_EQ(s->sample, valley);
  w.window->on_graph_clicked(at(*w.window, valley + 1));
  EXPECT_EQ(s->sample, valley + 1);
}

// One mode moves several boundaries, each click the one nearest it; Enter
// makes them one edit, in whatever order leaves each its room.
TEST_F(SelectionTest, SeveralBoundariesMoveInOneEdit) {
  const auto trial = arches_trial();
  auto chars = two_arches(trial, 10);
  split_stroke(chars, 2, 20);  // characters begin at 11 and 21
  auto w = drawn_window(trial, chars);
  key(*w.window, "b");
  w.window->on_graph_clicked(at(*w.window, 35));  // the second boundary, on
  w.window->on_graph_clicked(at(*w.window, 22));  // the first, past where the second was
  auto* s = static_cast<BoundarySelector*>(w.window->selection_handler());
  EXPECT_EQ(s->moves(), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 22}, {2, 35}}));
  key(*w.window, "", Qt::Key_Right);  // the first, one on
  key(*w.window, "\r", Qt::Key_Return);
  Segmentation expected = chars;
  move_boundary(expected, 2, 35);
  move_boundary(expected, 1, 23);
  EXPECT_EQ(w.window->characters(), expected);
  w.window->button(Command::undo)->click();
  EXPECT_EQ(w.window->characters(), chars);
}
