// Replay in the coding window: the key and the button, the samples and the
// pen shown at a moment, speed, pause and scrubbing, and the trial and its
// drawing as they were afterwards.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGraphicsScene>
#include <QPushButton>
#include <QSlider>

#include "ui_fixtures.hpp"

using namespace glyphora::testing;

namespace {

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_config(); }
};

std::vector<Sample> all_points(const Segmentation& chars) { return chars.samples; }

std::size_t visible_items(QGraphicsScene& scene) {
  std::size_t n = 0;
  for (const QGraphicsItem* item : scene.items()) n += item->isVisible();
  return n;
}

}  // namespace

TEST_F(ReplayTest, ThePointsAndThePenShownAtAMomentFollowTheSamplesTimes) {
  // Samples every 10 ms: air, ink, ink, air, ink, ink, air.
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  ReplayPanel& replay = *w.window->replay();
  QGraphicsScene& scene = *w.window->graphics_view().scene();
  const std::size_t items_before = scene.items().size(), visible_before = visible_items(scene);
  const auto points = all_points(chars);
  ASSERT_EQ(points.size(), 7u);

  key(*w.window, "l");
  ASSERT_TRUE(replay.active());
  EXPECT_TRUE(replay.timeline().playing());
  EXPECT_EQ(w.window->button(Command::replay)->text().toStdString(), "Stop rep(l)ay");
  key(*w.window, " ", Qt::Key_Space);
  EXPECT_FALSE(replay.timeline().playing());

  struct Case {
    double seconds;
    std::size_t shown;
  };
  for (const Case c : {Case{0, 1}, Case{0.025, 3}, Case{0.04, 5}, Case{0.06, 7}, Case{0.015, 2}}) {
    replay.seek(c.seconds);
    EXPECT_EQ(replay.shown(), c.shown) << c.seconds;
    const auto& last = points[c.shown - 1];
    EXPECT_EQ(replay.pen_position(), w.window->drawing().to_scene(last.x, last.y)) << c.seconds;
    // Ink appears with its sample, in the coder's colours.
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (const DrawnDot* d = w.window->drawing().dot(i)) {
        EXPECT_EQ(d->item->isVisible(), i < c.shown) << i;
      }
    }
  }
  EXPECT_EQ(color_of(*w.window, 1).toStdString(), ORANGES[0]);
  EXPECT_EQ(replay.slider()->value(), 15);

  // At ×2, 10 ms of real time are 20 ms of the recording.
  replay.set_speed(2);
  EXPECT_EQ(replay.speed_box()->currentText().toStdString(), "\u00D72");
  key(*w.window, " ", Qt::Key_Space);
  replay.advance(0.010);
  EXPECT_EQ(replay.shown(), 4u);

  // The Hebrew key stops it: the drawing and the trial as they were.
  key(*w.window, "\u05DA");
  EXPECT_FALSE(replay.active());
  EXPECT_EQ(scene.items().size(), items_before);
  EXPECT_EQ(visible_items(scene), visible_before);
  EXPECT_EQ(all_points(w.window->characters()), points);
  EXPECT_EQ(w.window->result(), WindowResult::continue_editing);
}

TEST_F(ReplayTest, PlaysToTheEndOnItsTimerAndStopsForAnyOtherCommand) {
  auto trial = trial_of(2);
  auto chars = create_default_characters(trial.samples, 0.33);
  auto w = drawn_window(trial, chars);
  ReplayPanel& replay = *w.window->replay();
  replay.set_speed(8);
  w.window->button(Command::replay)->click();
  QTRY_VERIFY_WITH_TIMEOUT(!replay.timeline().playing(), 2000);
  EXPECT_EQ(replay.shown(), 7u);
  EXPECT_TRUE(replay.active());  // stays at the end for a look
  // A selection works on the whole drawing: the replay ends first.
  key(*w.window, "s");
  EXPECT_FALSE(replay.active());
  EXPECT_EQ(w.window->current_command(), Command::split_stroke);
  // And no replay starts while a selection waits.
  key(*w.window, "l");
  EXPECT_FALSE(replay.active());
}
