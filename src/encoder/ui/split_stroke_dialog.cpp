/*
 * Shows a single stroke enlarged, with its dots shaded by pressure, and lets the user pick the dot
 * at which to split it. The static run function first builds a dialog only to measure the free
 * room, computes the scale from that, then builds and executes the real one. The constructor plots
 * the dots, a click marks one of them, and closing with accept hands back its sample index. Dots
 * are stored in drawing order, by pressure level, so a position in that list is not a position in
 * the stroke.
 */
#include "encoder/ui/split_stroke_dialog.hpp"

#include <QGraphicsEllipseItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "encoder/ui/drawing.hpp"
#include "ui/guard.hpp"
#include "ui/prompts.hpp"

namespace glyphora::encoder::ui {

// With 10 steps, level 0 gives 100 or #646464, level 5 gives 177.5, rounded to 178 or #b2b2b2, and
// level 10 gives 255 or #ffffff. The number of steps must not be zero.
QString pressure_grey(int level, int steps) {
  // nearbyint: halves to the even neighbour.
  const int v = static_cast<int>(std::nearbyint(100 + 155.0 * level / steps));
  return QString("#%1%1%1").arg(v, 2, 16, QChar('0'));
}

std::vector<SplitDot> plot_dots_for_split(std::span<const Sample> dots, std::size_t first,
                                           glyphora::ui::GraphicsView& view, QSize, double ratio, QPointF offset,
                                           int margin, int dot_radius, int n_steps) {
  QGraphicsScene* scene = view.scene();
  scene->clear();
  // Pressure is measured against the stroke's own maximum, so its hardest point reaches the top
  // level whatever the absolute values are.
  double max_z = 0;
  for (const auto& p : dots) max_z = std::max(max_z, p.z);
  // A point of pressure 200 in a stroke with maximum 800 gets 0.25 * 10 = 2.5, rounded to level 2.
  // When no pressure is above zero, all points take level 0 and the division is avoided.
  std::vector<int> levels;
  for (const auto& p : dots)
    levels.push_back(max_z > 0 ? static_cast<int>(std::nearbyint(p.z / max_z * n_steps)) : 0);
  std::vector<SplitDot> out;
  out.reserve(dots.size());
  const double r = dot_radius;
  // One pass per level adds harder-pressed dots later, so they lie on top of lighter ones where
  // they overlap.
  for (int level = 0; level <= n_steps; ++level) {
    const QString grey = pressure_grey(level, n_steps);
    const QColor color(grey);
    for (std::size_t i = 0; i < dots.size(); ++i) {
      if (levels[i] != level) continue;
      // Adding the stroke's first index turns the local position into an index within the trial:
      // first = 120 and i = 3 give sample 123.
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
                                     QPointF offset, int margin, int dot_radius) {
  setWindowTitle("Split a stroke into two strokes");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Choose a dot on which the stroke will be split. ENTER=confirm, ESC=abort");
  label->setStyleSheet("color: red;");
  layout->addWidget(label);
  view_ = new glyphora::ui::GraphicsView();
  view_->setObjectName("graphics_view");
  view_->setFixedSize(area);
  connect(view_, &glyphora::ui::GraphicsView::clicked, this,
          glyphora::ui::guard<QPointF>(glyphora::ui::box_reporter(this, "Error in GlyphoraEncoder"),
                                       [this](QPointF pos) { on_graph_clicked(pos); }));
  layout->addWidget(view_);
  auto* row = new QHBoxLayout();
  auto* confirm = new QPushButton("Confirm");
  confirm->setObjectName("confirm");
  // Without this, a button in a dialog could react to Enter by itself; Enter is left to
  // keyPressEvent.
  confirm->setAutoDefault(false);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(confirm);
  row->addWidget(cancel);
  layout->addLayout(row);
  // The view must exist by now, as plotting draws into its scene. The stroke's begin is passed so
  // that each dot carries its index in the trial.
  dots_ = plot_dots_for_split(trial.points_of_stroke(stroke), trial.strokes.at(stroke).begin, *view_, area, ratio,
                               offset, margin, dot_radius);
}

// A negative index means that no dot has been clicked yet. Otherwise the position in drawing order
// is translated into a sample index.
std::optional<std::size_t> SplitStrokeDialog::selected_dot() const {
  if (selected_ < 0) return std::nullopt;
  return dots_[static_cast<std::size_t>(selected_)].sample;
}

void SplitStrokeDialog::on_graph_clicked(QPointF pos) {
  if (dots_.empty()) return;
  std::size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < dots_.size(); ++i) {
    const double dx = dots_[i].screen_x - pos.x(), dy = dots_[i].screen_y - pos.y();
    const double d = dx * dx + dy * dy;
    // The strict comparison keeps the first of equally near dots, which is the one with the lower
    // pressure level.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  const double t = dots_[best].t();
  const QBrush green{QColor(GREEN)};
  // The first part of the stroke is found by time, because the list is ordered by pressure. With
  // times 10, 20 and 30, a click on 20 turns 10 and 20 green and sets 30 back to its grey.
  for (auto& d : dots_) d.graphics_item->setBrush(d.t() <= t ? green : QBrush(QColor(d.color)));
  selected_ = static_cast<int>(best);
}

// Enter accepts even when no dot was clicked; the result is then empty.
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
  // The drawing takes what the label and the buttons leave of the screen.
  const SplitStrokeDialog probe(trial, stroke, QSize(0, 0), 1, QPointF(), inner_margin, dot_radius);
  // The probe is never executed; its zero area and ratio of 1 only let it be built, so that the
  // room beside its label and buttons can be measured.
  const ScreenFit fit =
      get_expand_ratio(trial.points_of_stroke(stroke), glyphora::ui::drawing_room(probe), inner_margin, outer_margin);
  SplitStrokeDialog dialog(trial, stroke, fit.area, fit.ratio, fit.offset, inner_margin, dot_radius);
  // The caller gets the same empty result for a cancelled dialog as for one confirmed without a
  // dot.
  if (glyphora::ui::prompter().exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.selected_dot();
}

}  // namespace glyphora::encoder::ui
