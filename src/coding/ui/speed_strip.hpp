#pragma once
// The strip under the drawing: the pen's speed over time (and its pressure,
// fainter), the character boundaries marked on it, and the sample under the
// mouse marked here and in the drawing, so that cuts can be put at the
// speed's minima.

#include <QWidget>
#include <optional>
#include <vector>

#include "coding/segmentation.hpp"

namespace glyphora::coding::ui {

class SpeedStrip : public QWidget {
  Q_OBJECT

 public:
  explicit SpeedStrip(QWidget* parent = nullptr);
  // The part shown; marks none.
  void set_part(const Segmentation& part);
  void set_marked(std::optional<std::size_t> sample);
  std::optional<std::size_t> marked() const { return marked_; }
  // The ink sample drawn nearest to x (widget pixels); none without ink.
  std::optional<std::size_t> sample_at(double x) const;
  // Where a sample is drawn along the strip (widget pixels).
  double x_of(std::size_t sample) const;
  // The pen's speed at each sample (trajectory units a second; 0 in the air).
  const std::vector<double>& speeds() const { return speed_; }
  // The samples where a character begins (marked as lines).
  const std::vector<std::size_t>& boundaries() const { return cuts_; }

 signals:
  // The sample under the mouse, or -1 when it leaves.
  void hovered(long long sample);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::vector<double> t_, speed_, pressure_;
  std::vector<std::size_t> ink_;  // the ink samples, in order
  std::vector<std::pair<std::size_t, std::size_t>> strokes_;  // ink strokes as [begin, end)
  std::vector<std::size_t> cuts_;
  double t0_ = 0, t1_ = 1, top_speed_ = 1, top_pressure_ = 1;
  std::optional<std::size_t> marked_;
};

}  // namespace glyphora::coding::ui
