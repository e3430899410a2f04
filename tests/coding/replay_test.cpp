// The replay clock: samples shown at a moment of the recording, at any speed.

#include "coding/replay.hpp"

#include <gtest/gtest.h>

using glyphora::coding::ReplayTimeline;

TEST(ReplayTimeline, ShowsTheSamplesRecordedUpToTheMoment) {
  // The fifth sample's time runs backwards: it is shown with the fourth.
  const ReplayTimeline t({2.0, 2.005, 2.010, 2.010, 2.008, 2.030});
  EXPECT_NEAR(t.length(), 0.030, 1e-12);
  struct Case {
    double position;
    std::size_t shown;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{0.0049, 1}, Case{0.005, 2}, Case{0.010, 5}, Case{0.0299, 5},
                       Case{0.030, 6}, Case{5, 6}})
    EXPECT_EQ(t.shown_at(c.position), c.shown) << c.position;
  EXPECT_EQ(ReplayTimeline({}).shown_at(1), 0u);
}

TEST(ReplayTimeline, PlaysInRecordedTimeAtItsSpeedAndStopsAtTheEnd) {
  ReplayTimeline t({0, 0.005, 0.010, 0.015, 0.020, 0.200});
  t.advance(1);  // not playing yet
  EXPECT_EQ(t.position(), 0);
  t.play();
  t.set_speed(0.25);
  t.advance(0.02);  // 5 ms of the recording
  EXPECT_EQ(t.shown(), 2u);
  t.set_speed(8);
  t.advance(0.001);  // 8 ms more
  EXPECT_DOUBLE_EQ(t.position(), 0.013);
  EXPECT_EQ(t.shown(), 3u);
  t.pause();
  t.advance(1);
  EXPECT_DOUBLE_EQ(t.position(), 0.013);
  t.play();
  t.advance(1);
  EXPECT_DOUBLE_EQ(t.position(), 0.2);
  EXPECT_FALSE(t.playing());
  t.play();  // from the beginning again
  EXPECT_EQ(t.position(), 0);
  t.seek(-3);
  EXPECT_EQ(t.position(), 0);
  t.set_speed(100);
  EXPECT_EQ(t.speed(), 8);
  t.set_speed(0);
  EXPECT_EQ(t.speed(), 0.25);
}
