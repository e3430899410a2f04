/*
 * Shows one stroke as enlarged dots and lets the coder click the dots after which it is to be cut.
 * run_cuts measures the room with a throwaway dialog, fits the stroke to it, runs a second dialog
 * and returns the chosen sample indexes. The dots are stored in drawing order, by pressure and not
 * by time, so selected_ holds positions in dots_ and is sorted by time after each click. paint and
 * the two getters rely on that order.
 */
#include "coding/ui/split_stroke_dialog.hpp"

#include <QGraphicsEllipseItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "coding/letters.hpp"
#include "coding/ui/drawing.hpp"
#include "ui/guard.hpp"
#include "ui/prompts.hpp"

namespace glyphora::coding::ui {

// Level 0 gives 100 (#646464) and the top level 255 (#ffffff). With 10 steps, level 5 gives 177.5,
// which rounds to the even 178 (#b2b2b2). steps must not be 0.
QString pressure_grey(int level, int steps) {
  // nearbyint: halves to the even neighbour.
  const int v = static_cast<int>(std::nearbyint(100 + 155.0 * level / steps));
  // The one argument fills all three places, so red, green and blue are equal.
  return QString("#%1%1%1").arg(v, 2, 16, QChar('0'));
}

std::vector<SplitDot> plot_dots_for_split(std::span<const Sample> dots, std::size_t first,
                                           glyphora::ui::GraphicsView& view, QSize, double ratio, QPointF offset,
                                           int margin, int dot_radius, int n_steps) {
  QGraphicsScene* scene = view.scene();
  // Deletes the items of an earlier drawing, so graphics_item pointers from a previous call are no
  // longer valid.
  scene->clear();
  double max_z = 0;
  for (const auto& p : dots) max_z = std::max(max_z, p.z);
  std::vector<int> levels;
  // Levels are relative to the strongest pressure in this stroke: with a maximum of 0.8 and 10
  // steps, 0.4 is level 5. Without any pressure the level is 0, which also avoids a division by
  // zero.
  for (const auto& p : dots)
    levels.push_back(max_z > 0 ? static_cast<int>(std::nearbyint(p.z / max_z * n_steps)) : 0);
  std::vector<SplitDot> out;
  out.reserve(dots.size());
  const double r = dot_radius;
  // One pass per level: stronger dots are added later and lie over fainter ones, while dots of one
  // level stay in sample order.
  for (int level = 0; level <= n_steps; ++level) {
    const QString grey = pressure_grey(level, n_steps);
    const QColor color(grey);
    for (std::size_t i = 0; i < dots.size(); ++i) {
      if (levels[i] != level) continue;
      SplitDot d{first + i, dots[i], grey};
      const QPointF at = scene_point(d.x(), d.y(), ratio, offset, margin);
      d.screen_x = at.x();
      d.screen_y = at.y();
      d.graphics_item = scene->addEllipse(d.screen_x - r, d.screen_y - r, 2 * r, 2 * r, QPen(color), QBrush(color));
      out.push_back(d);
    }
  }
  return out;
}

SplitStrokeDialog::SplitStrokeDialog(const Segmentation& trial, std::size_t stroke, QSize area, double ratio,
                                     QPointF offset, int margin, int dot_radius)
    : candidates_(cut_candidates(trial, stroke)), dot_radius_(dot_radius) {
  setWindowTitle("Split a stroke into two strokes");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(
      "Choose a dot on which the stroke will be split (Shift+click for more; ringed: where a letter may begin). "
      "ENTER=confirm, ESC=abort");
  label->setStyleSheet("color: red;");
  layout->addWidget(label);
  view_ = new glyphora::ui::GraphicsView();
  view_->setObjectName("graphics_view");
  view_->setFixedSize(area);
  connect(view_, &glyphora::ui::GraphicsView::clicked, this,
          glyphora::ui::guard<QPointF>(glyphora::ui::box_reporter(this, "Error in GlyphoraEncoder"), [this](QPointF pos) {
            on_graph_clicked(pos, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
          }));
  layout->addWidget(view_);
  auto* row = new QHBoxLayout();
  auto* confirm = new QPushButton("Confirm");
  confirm->setObjectName("confirm");
  // With auto-default on, Enter would press whichever button has the focus, so Enter on Cancel
  // would abort. Off, it reaches keyPressEvent.
  confirm->setAutoDefault(false);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(confirm);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Clears the scene, so it has to run before the rings are added.
  dots_ = plot_dots_for_split(trial.points_of_stroke(stroke), trial.strokes.at(stroke).begin, *view_, area, ratio,
                               offset, margin, dot_radius);
  // A ring around each place where a letter may begin.
  const double ring = dot_radius + 4;
  for (const auto& d : dots_)
    if (std::find(candidates_.begin(), candidates_.end(), d.sample) != candidates_.end())
      view_->scene()->addEllipse(d.screen_x - ring, d.screen_y - ring, 2 * ring, 2 * ring, QPen(QColor("#FFD000"), 2),
                                 Qt::NoBrush);
}

// The earliest chosen dot in time, not the first one clicked.
std::optional<std::size_t> SplitStrokeDialog::selected_dot() const {
  if (selected_.empty()) return std::nullopt;
  return dots_[selected_.front()].sample;
}

std::vector<std::size_t> SplitStrokeDialog::selected_dots() const {
  std::vector<std::size_t> out;
  for (const std::size_t i : selected_) out.push_back(dots_[i].sample);
  return out;
}

void SplitStrokeDialog::on_graph_clicked(QPointF pos, bool add) {
  if (dots_.empty()) return;
  auto distance2 = [&](const SplitDot& d) {
    const double dx = d.screen_x - pos.x(), dy = d.screen_y - pos.y();
    return dx * dx + dy * dy;
  };
  // A best_candidate equal to dots_.size() means that no ringed dot was found.
  std::size_t best = 0, best_candidate = dots_.size();
  double best_d = std::numeric_limits<double>::infinity(), candidate_d = best_d;
  for (std::size_t i = 0; i < dots_.size(); ++i) {
    const double d = distance2(dots_[i]);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
    if (d < candidate_d && std::find(candidates_.begin(), candidates_.end(), dots_[i].sample) != candidates_.end()) {
      candidate_d = d;
      best_candidate = i;
    }
  }
  // A click on a dot takes that dot; one beside the dots snaps to the
  // nearest ringed point within reach.
  const double on_dot = dot_radius_ * dot_radius_, reach = 30.0 * 30.0;
  // All distances are squared. With a dot radius of 6, a click 10 pixels from the nearest dot (100
  // > 36) and 25 from a ringed one (625 <= 900) takes the ringed one; a click 5 pixels from a dot
  // keeps that dot.
  if (best_d > on_dot && best_candidate < dots_.size() && candidate_d <= reach) best = best_candidate;
  if (!add) selected_.clear();
  // Shift+click on a dot already chosen leaves it chosen; it does not toggle.
  if (std::find(selected_.begin(), selected_.end(), best) == selected_.end()) selected_.push_back(best);
  std::sort(selected_.begin(), selected_.end(), [&](std::size_t a, std::size_t b) { return dots_[a].t() < dots_[b].t(); });
  paint();
}

// The parts the cuts make in turn green and cyan; the last part keeps its greys.
void SplitStrokeDialog::paint() {
  const QBrush part_colours[2] = {QBrush(QColor(GREEN)), QBrush(QColor("#00C8FF"))};
  for (auto& d : dots_) {
    // Counts the cuts that lie before this dot. With cuts at 0.2 and 0.5 s, the dot at 0.2 is
    // still part 0, the one at 0.3 is part 1, and the one at 0.6 is part 2, the last, and gets its
    // grey back.
    std::size_t part = 0;
    while (part < selected_.size() && d.t() > dots_[selected_[part]].t()) ++part;
    d.graphics_item->setBrush(part < selected_.size() ? part_colours[part % 2] : QBrush(QColor(d.color)));
  }
}

// Enter accepts even with nothing chosen; run_cuts then returns an empty list, just as after
// Escape.
void SplitStrokeDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: accept(); return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(event);
  }
}

std::optional<std::size_t> SplitStrokeDialog::run(const Segmentation& trial, std::size_t stroke, int inner_margin,
                                                  int outer_margin, int dot_radius) {
  const auto cuts = run_cuts(trial, stroke, inner_margin, outer_margin, dot_radius);
  if (cuts.empty()) return std::nullopt;
  return cuts.front();
}

std::vector<std::size_t> SplitStrokeDialog::run_cuts(const Segmentation& trial, std::size_t stroke, int inner_margin,
                                                     int outer_margin, int dot_radius) {
  // The drawing takes what the label and the buttons leave of the screen.
  const SplitStrokeDialog probe(trial, stroke, QSize(0, 0), 1, QPointF(), inner_margin, dot_radius);
  // The probe has the same label and buttons but a view of size 0, so its own drawing takes no
  // room when the space is measured.
  const ScreenFit fit =
      get_expand_ratio(trial.points_of_stroke(stroke), glyphora::ui::drawing_room(probe), inner_margin, outer_margin);
  SplitStrokeDialog dialog(trial, stroke, fit.area, fit.ratio, fit.offset, inner_margin, dot_radius);
  if (glyphora::ui::prompter().exec_dialog(dialog) != QDialog::Accepted) return {};
  return dialog.selected_dots();
}

}  // namespace glyphora::coding::ui
