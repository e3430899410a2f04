#include "coding/replay.hpp"

#include <algorithm>

namespace glyphora::coding {

ReplayTimeline::ReplayTimeline(const std::vector<double>& times) : times_(times) {
  for (std::size_t i = 1; i < times_.size(); ++i) times_[i] = std::max(times_[i], times_[i - 1]);
  // Relative to the first sample, so that seeking to a sample's own offset
  // shows that sample whatever the rounding of the absolute times.
  for (std::size_t i = times_.size(); i-- > 0;) times_[i] -= times_.front();
}

std::size_t ReplayTimeline::shown_at(double position) const {
  if (times_.empty()) return 0;
  // Recorded times are whole microseconds at the finest; a tenth of one
  // absorbs the rounding of sums such as 0.01 + 0.06.
  constexpr double rounding = 1e-7;
  return static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), position + rounding) -
                                  times_.begin());
}

void ReplayTimeline::seek(double position) { position_ = std::clamp(position, 0.0, length()); }

void ReplayTimeline::set_speed(double speed) { speed_ = std::clamp(speed, min_speed, max_speed); }

void ReplayTimeline::play() {
  if (at_end()) position_ = 0;
  playing_ = true;
}

void ReplayTimeline::advance(double wall_seconds) {
  if (!playing_) return;
  seek(position_ + wall_seconds * speed_);
  if (at_end()) playing_ = false;
}

}  // namespace glyphora::coding
