/*
 * Replays a drawn trial by hiding the scene's items and showing them again sample by sample in
 * recorded time. start() lays out a list of samples parallel to the timeline's times; each timer
 * tick then goes through advance(), which moves the timeline, and show_frame(), which brings the
 * scene up to it. Pausing and seeking end in the same show_frame() and update_controls() calls.
 * While active, the panel holds pointers to the drawing's own items, so stop() must run before
 * those items are deleted or drawn anew.
 */
#include "coding/ui/replay_panel.hpp"

#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cmath>

#include "coding/ui/settings.hpp"
#include "ui/graphics_view.hpp"

namespace glyphora::coding::ui {

namespace {

// The constructor selects index 2, the real speed, so a change to this list must keep that index
// in step.
constexpr double speeds[] = {0.25, 0.5, 1, 2, 4, 8};
constexpr int frame_ms = 16;  // about 60 frames a second

}  // namespace

ReplayPanel::ReplayPanel(const Segmentation& characters, glyphora::ui::GraphicsView& view, const DrawingTable& table,
                         QPushButton* replay_button, QWidget* parent)
    : QWidget(parent), characters_(&characters), view_(view), table_(table), replay_button_(replay_button) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(replay_button_);
  play_ = new QPushButton("Pause (Space)");
  play_->setObjectName("replay_play");
  // Without keyboard focus the button cannot take Space for itself; the other controls in the row
  // are set up likewise.
  play_->setFocusPolicy(Qt::NoFocus);
  connect(play_, &QPushButton::clicked, this, [this] { toggle_pause(); });
  row->addWidget(play_);
  speed_ = new QComboBox;
  speed_->setObjectName("replay_speed");
  speed_->setFocusPolicy(Qt::NoFocus);
  for (const double s : speeds) speed_->addItem(QString("\u00D7%1").arg(s), s);
  speed_->setCurrentIndex(2);
  connect(speed_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int i) { timeline_.set_speed(speed_->itemData(i).toDouble()); });
  row->addWidget(speed_);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setObjectName("replay_timeline");
  slider_->setFocusPolicy(Qt::NoFocus);
  // Scrubbing pauses: the coder looks at the moment chosen.
  connect(slider_, &QSlider::sliderMoved, this, [this](int ms) {
    // The timer is left running here; the next tick stops it in advance() once the timeline is no
    // longer playing.
    timeline_.pause();
    seek(ms / 1000.0);
  });
  row->addWidget(slider_, 1);
  time_ = new QLabel;
  time_->setObjectName("replay_time");
  row->addWidget(time_);
  timer_.setInterval(frame_ms);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Uses the time really elapsed, not the nominal interval, so a tick that comes after 40 ms
    // advances by 0.04 s and a slow repaint does not slow the replay.
    advance(static_cast<double>(clock_.restart()) / 1000.0);
  });
  update_controls();
}

void ReplayPanel::start() {
  if (active_) return;
  QGraphicsScene* scene = view_.scene();
  // The view stays where it is: movement in the air beyond the ink is not
  // shown rather than scrolled to.
  scene_rect_ = scene->sceneRect();
  // Setting the value just read pins it: a scene with no rectangle of its own would grow with the
  // dots added below.
  scene->setSceneRect(scene_rect_);
  for (QGraphicsItem* item : scene->items())
    if (item->isVisible()) {
      // Only visible items are noted, so those the drawing keeps hidden for reuse stay hidden
      // after stop().
      hidden_.push_back(item);
      item->setVisible(false);
    }
  // Every sample in recorded order: the strokes of the characters in turn.
  const double r = app_config().dot_radius;
  QColor air("#808080");
  air.setAlphaF(0.6);
  std::vector<double> times;
  samples_.clear();
  for (const auto& s : characters_->strokes)
    for (std::size_t i = s.begin; i < s.end; ++i) {
      const coding::Sample& p = characters_->samples[i];
      // One time goes in for each entry of samples_, so a count of shown samples from the timeline
      // is also an index here. Points left undrawn get an entry too, and the marker still passes
      // over them.
      times.push_back(p.t);
      ShownSample sample;
      sample.at = table_.to_scene(p.x, p.y);
      if (s.on_paper) {
        if (const DrawnDot* d = table_.dot(i)) sample.item = d->item;
      } else {
        // The width is r, half that of an ink dot, which is 2r wide.
        auto* dot = scene->addEllipse(sample.at.x() - r / 2, sample.at.y() - r / 2, r, r, Qt::NoPen, QBrush(air));
        dot->setVisible(false);
        added_.push_back(dot);
        sample.item = dot;
      }
      samples_.push_back(sample);
    }
  // Drawn around its own origin, so setPos() with a sample's position centres it there.
  marker_ = scene->addEllipse(-6, -6, 12, 12, QPen(Qt::white, 2), Qt::NoBrush);
  marker_->setZValue(1);
  marker_->setVisible(false);
  added_.push_back(marker_);
  timeline_ = ReplayTimeline(times);
  // The timeline has just been replaced, so the chosen speed must be given to it again.
  timeline_.set_speed(speed_->currentData().toDouble());
  shown_ = 0;
  active_ = true;
  timeline_.play();
  clock_.start();
  timer_.start();
  show_frame();
  update_controls();
}

// Undoes start(). The samples are cleared first because some point to items deleted next.
// removeItem() hands ownership back to the caller, so the delete is needed.
void ReplayPanel::stop() {
  if (!active_) return;
  timer_.stop();
  samples_.clear();
  for (QGraphicsItem* item : added_) {
    view_.scene()->removeItem(item);
    delete item;
  }
  added_.clear();
  marker_ = nullptr;
  for (QGraphicsItem* item : hidden_) item->setVisible(true);
  hidden_.clear();
  view_.scene()->setSceneRect(scene_rect_);
  shown_ = 0;
  active_ = false;
  update_controls();
}

void ReplayPanel::toggle_pause() {
  if (!active_) return;
  if (timeline_.playing()) {
    timeline_.pause();
    timer_.stop();
  } else {
    timeline_.play();
    // Restarted so that the time spent paused is not counted in the next tick.
    clock_.restart();
    timer_.start();
  }
  show_frame();
  update_controls();
}

// Selects the matching entry, whose change signal passes the speed to the timeline. A speed not in
// the list changes nothing.
void ReplayPanel::set_speed(double speed) {
  for (int i = 0; i < speed_->count(); ++i)
    if (speed_->itemData(i).toDouble() == speed) speed_->setCurrentIndex(i);
}

void ReplayPanel::seek(double seconds) {
  if (!active_) return;
  timeline_.seek(seconds);
  show_frame();
  update_controls();
}

void ReplayPanel::advance(double wall_seconds) {
  if (!active_) return;
  timeline_.advance(wall_seconds);
  if (!timeline_.playing()) timer_.stop();
  show_frame();
  update_controls();
}

std::optional<QPointF> ReplayPanel::pen_position() const {
  if (!active_ || shown_ == 0) return std::nullopt;
  return samples_[shown_ - 1].at;
}

// Keeps one rule: the items of the first shown_ samples are visible and the rest hidden. Going
// from 120 to 123 shows 120, 121 and 122; going back hides them in reverse, so a seek works in
// both directions.
void ReplayPanel::show_frame() {
  // Only the samples between the last frame and this one change.
  const std::size_t target = timeline_.shown();
  for (; shown_ < target; ++shown_)
    if (samples_[shown_].item) samples_[shown_].item->setVisible(true);
  for (; shown_ > target; --shown_)
    if (samples_[shown_ - 1].item) samples_[shown_ - 1].item->setVisible(false);
  if (const auto pen = pen_position()) {
    marker_->setPos(*pen);
    marker_->setVisible(true);
  } else if (marker_) {
    marker_->setVisible(false);
  }
}

void ReplayPanel::update_controls() {
  play_->setEnabled(active_);
  speed_->setEnabled(active_);
  slider_->setEnabled(active_);
  replay_button_->setText(active_ ? "Stop rep(l)ay" : "Rep(l)ay");
  play_->setText(active_ && !timeline_.playing() ? "Play (Space)" : "Pause (Space)");
  // While the handle is held down, setValue() can emit sliderMoved, which would pause and seek
  // again from inside this update.
  const QSignalBlocker block(slider_);
  slider_->setRange(0, static_cast<int>(std::lround(timeline_.length() * 1000)));
  slider_->setValue(static_cast<int>(std::lround(timeline_.position() * 1000)));
  time_->setText(active_ ? QString("%1 / %2 s").arg(timeline_.position(), 0, 'f', 2).arg(timeline_.length(), 0, 'f', 2)
                         : QString("Replay in recorded time"));
}

}  // namespace glyphora::coding::ui
