#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QPainterPath>

#include "coding/ui/split_stroke_dialog.hpp"
#include "support/scripted_prompter.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;

namespace {
class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_config(); }
};

std::vector<std::string> labels(TrialEncodingWindow& w) {
  std::vector<std::string> out;
  for (auto* item : w.graphics_view().scene()->items(Qt::AscendingOrder))
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) out.push_back(t->text().toStdString());
  return out;
}
}  // namespace

TEST_F(DrawingTest, ExpandRatioKeepsProportionsAndRoundsHalfToEven) {
  const std::vector<Sample> dots = {{5, 0, 9, 0}, {5, 99, 9, 0}};  // one x value: canvas width 1
  const ScreenFit fit = get_expand_ratio(dots, QSize(1100, 600), 25, 25);
  EXPECT_DOUBLE_EQ(fit.ratio, 5.0);  // min(1000 / 1, 500 / 100)
  EXPECT_EQ(fit.area, QSize(5 + 50, 500 + 50));
  EXPECT_EQ(fit.offset, QPointF(5, 99));  // the drawing's top left: a larger y is higher
  // Canvas 4 x 1, ratio 2.5 or 3.5: the height 2.5 rounds to 2, 3.5 to 4.
  const std::vector<Sample> line = {{0, 0, 9, 0}, {3, 0, 9, 0}};
  EXPECT_EQ(get_expand_ratio(line, QSize(10, 600), 0, 0).area, QSize(10, 2));
  EXPECT_EQ(get_expand_ratio(line, QSize(14, 600), 0, 0).area, QSize(14, 4));
}

TEST_F(DrawingTest, ShadesLabelsAndSkippedExtendingCharacters) {
  auto trial = trial_of(4, 5);
  auto chars = create_default_characters(trial.samples, 0.33);
  ASSERT_EQ(chars.characters.size(), 4u);
  chars.characters[2].extends = 2;
  chars.characters[3].extends = 2;
  auto w = drawn_window(trial, chars);
  std::vector<std::string> shades;
  for (const auto s : chars.ink_strokes(0)) shades.push_back(color_of(*w.window, chars.strokes[s].begin).toStdString());
  EXPECT_EQ(shades, (std::vector<std::string>{"#FF8B00", "#FF7F00", "#FF6600", "#FF6600", "#FF6600"}));
  EXPECT_EQ(color_of(*w.window, ink_sample(chars, 1, 0)).toStdString(), "#00FFFF");
  EXPECT_EQ(color_of(*w.window, ink_sample(chars, 2, 0)).toStdString(), "#FF0000");
  EXPECT_EQ(color_of(*w.window, ink_sample(chars, 3, 0)).toStdString(), "#BF0FF8");
  const auto all = labels(*w.window);
  EXPECT_NE(std::find(all.begin(), all.end(), "4.2(E2)"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "1.5"), all.end());

  app_config().show_extending = false;
  chars.characters[3].extends.reset();
  auto hidden = drawn_window(trial, chars);
  EXPECT_EQ(hidden.window->drawing().dot(ink_sample(chars, 2, 0)), nullptr);
  const auto shown = labels(*hidden.window);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("3.", 0) == 0; }), 0);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "4.1"), shown.end());  // positions count skipped characters
  // A click near the hidden character picks a drawn one; recolouring it is harmless.
  EXPECT_NE(find_char_closest_to(chars, {0, 1, 2, 3}, at(*hidden.window, ink_sample(chars, 3, 0)),
                                  hidden.window->drawing()),
            2u);
  paint_character(chars, 2, QColor(GREEN), hidden.window->drawing());
}

TEST_F(DrawingTest, NearestSearchesTieToTheFirstAndHaveNoDistanceLimit) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  const QPointF a = at(*w.window, ink_sample(chars, 0, 1));
  const QPointF b = at(*w.window, ink_sample(chars, 1, 0));
  const QPointF middle((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
  EXPECT_EQ(find_char_closest_to(chars, {0, 1}, middle, w.window->drawing()), 0u);
  EXPECT_EQ(find_char_closest_to(chars, {0, 1}, QPointF(1e6, 1e6), w.window->drawing()), 1u);
  const std::vector<std::size_t> strokes{chars.ink_strokes(1)[0], chars.ink_strokes(0)[0]};
  EXPECT_EQ(find_stroke_closest_to(strokes, QPointF(-1e6, 0), w.window->drawing()), strokes[1]);
}

TEST_F(DrawingTest, RecolouringRestoresEachStrokesOwnShade) {
  auto trial = trial_of(1, 3);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  paint_character(chars, 0, QColor(GREEN), w.window->drawing());
  paint_character(chars, 0, std::nullopt, w.window->drawing());
  EXPECT_EQ(color_of(*w.window, chars.strokes[chars.ink_strokes(0)[2]].begin).toStdString(), "#FF6600");
}

TEST_F(DrawingTest, SplitStrokeDialogShadesByPressureAndGreensUpToTheClick) {
  EXPECT_EQ(pressure_grey(0).toStdString(), "#646464");
  EXPECT_EQ(pressure_grey(5).toStdString(), "#b2b2b2");
  EXPECT_EQ(pressure_grey(10).toStdString(), "#ffffff");
  // Pressures 5 %, 25 %, 35 % and 100 % of the largest: levels 0, 2, 4, 10.
  // One in-air sample first: the stroke's points are samples 1 to 4.
  Segmentation trial;
  trial.samples = {{0, 0, 0, 0}, {0, 0, 5, 0.1}, {10, 0, 25, 0.2}, {20, 0, 35, 0.3}, {30, 0, 100, 0.4}};
  trial.strokes = {{0, 1, false}, {1, 5, true}};
  trial.characters = {{0, 2, std::nullopt}};
  const std::size_t stroke = 1;
  SplitStrokeDialog d(trial, stroke, QSize(400, 100), 10, QPointF(0, 0), 25);
  std::vector<std::string> greys;
  for (const auto& p : d.dots()) greys.push_back(p.color.toStdString());
  EXPECT_EQ(greys, (std::vector<std::string>{"#646464", "#838383", "#a2a2a2", "#ffffff"}));
  d.on_graph_clicked(QPointF(225, 25));  // the third point (x 20)
  auto fill = [&](std::size_t i) { return d.dots()[i].graphics_item->brush().color().name().toStdString(); };
  EXPECT_EQ(fill(0), "#00ff00");
  EXPECT_EQ(fill(2), "#00ff00");
  EXPECT_EQ(fill(3), "#ffffff");
  EXPECT_EQ(d.dots()[2].graphics_item->pen().color().name().toStdString(), "#a2a2a2");  // outlines keep their grey
  d.on_graph_clicked(QPointF(25, 25));
  EXPECT_EQ(fill(1), "#838383");
  EXPECT_EQ(d.selected_dot(), 1u);

  // run(): Escape after a click gives nothing; Confirm without a click gives nothing.
  ScriptedPrompter p;
  p.dialog<SplitStrokeDialog>([](SplitStrokeDialog& dlg) {
     dlg.on_graph_clicked(QPointF(0, 0));
     QTest::keyClick(&dlg, Qt::Key_Escape);
     return dlg.result();
   }).dialog<SplitStrokeDialog>([](SplitStrokeDialog& dlg) {
     QTest::keyClick(&dlg, Qt::Key_Return);
     return dlg.result();
   }).dialog<SplitStrokeDialog>([&](SplitStrokeDialog& dlg) {
     dlg.on_graph_clicked(QPointF(1e6, 0));
     QTest::keyClick(&dlg, Qt::Key_Enter);
     return dlg.result();
   });
  EXPECT_FALSE(SplitStrokeDialog::run(trial, stroke, 25, 25).has_value());
  EXPECT_FALSE(SplitStrokeDialog::run(trial, stroke, 25, 25).has_value());
  EXPECT_EQ(SplitStrokeDialog::run(trial, stroke, 25, 25), 4u);
}

// The split dialog rings where a letter may begin (here the join of two
// arches written in one stroke), snaps a click beside the dots to the ring,
// keeps a click on a dot where it is, and adds a cut with Shift.
TEST_F(DrawingTest, SplitStrokeDialogRingsTheJoinsSnapsToThemAndTakesSeveralCuts) {
  Segmentation trial;
  for (int i = 0; i <= 180; ++i)
    trial.samples.push_back({static_cast<double>(i), 40 * std::abs(std::sin(3.14159265 * i / 60)), 200, i / 100.0});
  trial.strokes = {{0, 0, false}, {0, 181, true}};
  trial.characters = {{0, 2, std::nullopt}};
  SplitStrokeDialog d(trial, 1, QSize(400, 100), 2, QPointF(0, 40), 25);
  // The joins at x 60 and 120 are among the ringed points (so are the arches' tops).
  auto ringed_near = [&](double x) {
    for (const std::size_t c : d.candidates())
      if (std::abs(static_cast<double>(c) - x) <= 2) return c;
    ADD_FAILURE() << "nothing ringed near " << x;
    return std::size_t{0};
  };
  const std::size_t first_join = ringed_near(59), second_join = ringed_near(119);
  auto dot_at = [&](std::size_t sample) {
    for (const auto& p : d.dots())
      if (p.sample == sample) return QPointF(p.screen_x, p.screen_y);
    return QPointF();
  };
  const QPointF join = dot_at(first_join);
  d.on_graph_clicked(join + QPointF(6, 14));  // beside the dots, near the ring
  EXPECT_EQ(d.selected_dot(), first_join);
  d.on_graph_clicked(dot_at(30));  // on a dot: that dot
  EXPECT_EQ(d.selected_dots(), (std::vector<std::size_t>{30}));
  d.on_graph_clicked(dot_at(second_join) + QPointF(0, 12), true);  // Shift: one more
  EXPECT_EQ(d.selected_dots(), (std::vector<std::size_t>{30, second_join}));

  // Both cuts are one edit: three characters.
  PartState state{trial, {}};
  (void)split_stroke_command(1, d.selected_dots()).run(state);
  ASSERT_EQ(state.part.characters.size(), 3u);
  EXPECT_EQ(state.part.strokes[state.part.characters[1].begin].begin, 31u);
}

// A character that begins at one of the proposal's least certain
// boundaries has its first label faded; a redrawing without certainty
// brings the usual colour back.
TEST_F(DrawingTest, LabelsAtUnsureBoundariesAreFaded) {
  auto trial = trial_of(2);
  const auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  auto colours = [&] {
    std::map<std::string, std::string> out;
    for (auto* item : w.window->graphics_view().scene()->items())
      if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item); t && t->isVisible())
        out[t->text().toStdString()] = t->brush().color().name().toStdString();
    return out;
  };
  const std::vector<double> certainty = {1.0, 0.2};
  plot_dots_for_markup(chars, w.window->graphics_view(), w.fit.area, w.fit.ratio, w.fit.offset, 25,
                       w.window->drawing(), certainty);
  EXPECT_EQ(colours(), (std::map<std::string, std::string>{{"1.1", "#ffff00"}, {"2.1", "#8c8c5a"}}));
  plot_dots_for_markup(chars, w.window->graphics_view(), w.fit.area, w.fit.ratio, w.fit.offset, 25,
                       w.window->drawing());
  EXPECT_EQ(colours(), (std::map<std::string, std::string>{{"1.1", "#ffff00"}, {"2.1", "#ffff00"}}));
}

// Thin lines join the dots of each ink stroke in the order of writing (a
// setting, on by default); labels where strokes end and begin at one place
// (a cut inside ink) are moved apart.
TEST_F(DrawingTest, LinesShowTheOrderAndLabelsDoNotOverlap) {
  std::vector<glyphora::trajectory::TrajectoryPoint> pts{{0, 0, 0, 0}};
  for (int i = 0; i < 100; ++i) pts.push_back({1.0 * i, 0, 60, 0.01 * (i + 1)});
  pts.push_back({99, 0, 0, 2});
  rawsession::RawTrial joined(3, "1", "abc", std::move(pts));
  auto chars = create_default_characters(joined.samples, 0.33);
  split_stroke(chars, 1, 4);
  split_stroke(chars, 2, 6);  // strokes ending two dots apart
  const auto visible_paths = [](TrialEncodingWindow& w) {
    std::vector<QPainterPath> out;
    for (auto* item : w.graphics_view().scene()->items(Qt::AscendingOrder))
      if (auto* p = dynamic_cast<QGraphicsPathItem*>(item); p && p->isVisible()) out.push_back(p->path());
    return out;
  };
  auto w = drawn_window(joined, chars);
  const auto paths = visible_paths(*w.window);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].elementCount(), 4);  // samples 1 to 4
  EXPECT_EQ(QPointF(paths[0].elementAt(1)), at(*w.window, 2));
  std::vector<QRectF> boxes;
  for (auto* item : w.window->graphics_view().scene()->items())
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item); t && t->isVisible()) boxes.push_back(t->sceneBoundingRect());
  ASSERT_EQ(boxes.size(), 3u);
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;

  app_config().show_lines = false;
  auto off = drawn_window(joined, chars);
  EXPECT_TRUE(visible_paths(*off.window).empty());
}
