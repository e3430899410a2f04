#pragma once
// The coding window's replay: the trial's samples appear in recorded time,
// the pen's place marked and its movement in the air shown faint, at 0.25 to
// 8 times the real speed, with pause and a timeline to scrub. The drawn dots
// keep the coder's colours; replay only hides and shows them (and adds its
// own items, removed when it stops), so the trial is never changed.

#include <QElapsedTimer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "coding/segmentation.hpp"
#include "coding/replay.hpp"
#include "coding/ui/drawing.hpp"

class QComboBox;
class QGraphicsEllipseItem;
class QGraphicsItem;
class QLabel;
class QPushButton;
class QSlider;

namespace glyphora::ui {
class GraphicsView;
}

namespace glyphora::coding::ui {

class ReplayPanel : public QWidget {
  Q_OBJECT

 public:
  // `replay_button` is the window's command button, placed first in the row.
  ReplayPanel(const Segmentation& characters, glyphora::ui::GraphicsView& view, const DrawingTable& table,
              QPushButton* replay_button, QWidget* parent = nullptr);

  // The part the window shows now (the replay stops first).
  void set_characters(const Segmentation& characters) {
    stop();
    characters_ = &characters;
  }

  bool active() const { return active_; }
  // Hides the drawing and plays it from the beginning.
  void start();
  // Shows the drawing as it was before the replay.
  void stop();
  void toggle_pause();
  void set_speed(double speed);
  void seek(double seconds);
  // One frame: `wall_seconds` of real time at the speed (the timer calls it).
  void advance(double wall_seconds);

  const ReplayTimeline& timeline() const { return timeline_; }
  // Where the marker shows the pen: the last sample shown, in scene pixels.
  std::optional<QPointF> pen_position() const;
  // The samples on screen, in recorded order (some may be undrawn).
  std::size_t shown() const { return shown_; }

  QPushButton* play_button() const { return play_; }
  QComboBox* speed_box() const { return speed_; }
  QSlider* slider() const { return slider_; }
  QLabel* time_label() const { return time_; }

 private:
  void show_frame();
  void update_controls();

  struct ShownSample {
    QGraphicsItem* item = nullptr;  // null where the drawing left the point out
    QPointF at;
  };

  const Segmentation* characters_;
  QRectF scene_rect_;  // the drawing's, kept while the replay runs
  glyphora::ui::GraphicsView& view_;
  const DrawingTable& table_;
  ReplayTimeline timeline_{{}};
  std::vector<ShownSample> samples_;
  std::vector<QGraphicsItem*> hidden_;  // the drawing's items that were visible
  std::vector<QGraphicsItem*> added_;   // the faint dots in the air and the marker
  QGraphicsEllipseItem* marker_ = nullptr;
  std::size_t shown_ = 0;
  bool active_ = false;

  QPushButton* replay_button_;
  QPushButton* play_;
  QComboBox* speed_;
  QSlider* slider_;
  QLabel* time_;
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace glyphora::coding::ui
