#pragma once
// The clock of a trial's replay: which samples are on screen at a moment of
// the recording, with playing, pausing, speed and scrubbing. Frame times
// follow the samples' own times, so a replay shows the writing's real
// rhythm at any speed.

#include <cstddef>
#include <vector>

namespace glyphora::coding {

class ReplayTimeline {
 public:
  static constexpr double min_speed = 0.25;
  static constexpr double max_speed = 8;

  // The samples' times in seconds, in recorded order. A time earlier than
  // one before it is shown with that one: a replay never runs backwards.
  explicit ReplayTimeline(const std::vector<double>& times);

  // Seconds from the first sample to the last.
  double length() const { return times_.empty() ? 0 : times_.back(); }
  std::size_t n_samples() const { return times_.size(); }
  // How many samples are shown `position` seconds after the first one: those
  // recorded at or before it.
  std::size_t shown_at(double position) const;
  std::size_t shown() const { return shown_at(position_); }

  double position() const { return position_; }
  // Clamped to the recording.
  void seek(double position);
  double speed() const { return speed_; }
  // Clamped to 0.25 to 8.
  void set_speed(double speed);
  bool playing() const { return playing_; }
  // Playing at the end starts again from the beginning.
  void play();
  void pause() { playing_ = false; }
  bool at_end() const { return position_ >= length(); }
  // Moves on by `wall_seconds` of real time at the speed, while playing;
  // stops at the end.
  void advance(double wall_seconds);

 private:
  std::vector<double> times_;  // seconds after the first sample, non-decreasing
  double position_ = 0;
  double speed_ = 1;
  bool playing_ = false;
};

}  // namespace glyphora::coding
