#pragma once
// The dialog in which the coder picks the points after which a stroke is
// cut: the stroke alone, enlarged to the screen, each point shaded by
// pressure, the places where a letter may begin ringed. A click picks the
// point under it, or snaps to the nearest ringed point when it falls beside
// the dots; Shift+click adds a further cut, so one stroke can be cut into
// several letters at once.

#include <QDialog>
#include <QPointF>
#include <optional>
#include <vector>

#include "coding/segmentation.hpp"
#include "ui/graphics_view.hpp"

class QGraphicsEllipseItem;

namespace glyphora::coding::ui {

// The dialog's view of one point of the stroke.
struct SplitDot {
  std::size_t sample = 0;  // index into the trial's samples
  Sample point;
  QString color;  // grey of its pressure level, "#rrggbb" in lower case
  QGraphicsEllipseItem* graphics_item = nullptr;
  double screen_x = 0;
  double screen_y = 0;
  double x() const { return point.x; }
  double y() const { return point.y; }
  double t() const { return point.t; }
};

// Grey of a pressure level from 0 to `steps`.
QString pressure_grey(int level, int steps = 10);

// Draws the points by pressure level (lower levels first) and returns them
// in drawing order.
// `first` is the sample index of the first point.
std::vector<SplitDot> plot_dots_for_split(std::span<const Sample> dots, std::size_t first,
                                                      glyphora::ui::GraphicsView& view, QSize area, double ratio,
                                                      QPointF offset, int margin, int dot_radius = 6, int n_steps = 10);

class SplitStrokeDialog : public QDialog {
  Q_OBJECT

 public:
  SplitStrokeDialog(const Segmentation& trial, std::size_t stroke, QSize area, double ratio, QPointF offset,
                    int margin, int dot_radius = 6);

  // Fits the stroke to the screen, runs the dialog, returns the chosen
  // points' sample indexes in order (none when cancelled).
  static std::vector<std::size_t> run_cuts(const Segmentation& trial, std::size_t stroke, int inner_margin,
                                           int outer_margin, int dot_radius = 6);
  // The same for one cut: the first chosen.
  static std::optional<std::size_t> run(const Segmentation& trial, std::size_t stroke, int inner_margin,
                                        int outer_margin, int dot_radius = 6);

  const std::vector<SplitDot>& dots() const { return dots_; }
  // The first chosen point, and all of them in order.
  std::optional<std::size_t> selected_dot() const;
  std::vector<std::size_t> selected_dots() const;
  // The ringed points' sample indexes.
  const std::vector<std::size_t>& candidates() const { return candidates_; }
  glyphora::ui::GraphicsView& graphics_view() { return *view_; }

 public slots:
  // A click picks one cut; `add` (Shift held) adds one to those chosen.
  void on_graph_clicked(QPointF pos, bool add = false);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void paint();
  glyphora::ui::GraphicsView* view_;
  std::vector<SplitDot> dots_;
  std::vector<std::size_t> candidates_;
  std::vector<std::size_t> selected_;  // indexes into dots_, in time order
  int dot_radius_;
};

}  // namespace glyphora::coding::ui
