#pragma once
// The dialog in which the coder picks the point after which a stroke is cut:
// the stroke alone, enlarged to the screen, each point shaded by pressure.

#include <QDialog>
#include <QPointF>
#include <optional>
#include <vector>

#include "encoder/manip.hpp"
#include "ui/graphics_view.hpp"

class QGraphicsEllipseItem;

namespace glyphora::encoder::ui {

// The dialog's view of one point of the stroke.
struct UiTrajPointForSplit {
  UiTrajPoint dot;
  QString color;  // grey of its pressure level, "#rrggbb" in lower case
  QGraphicsEllipseItem* graphics_item = nullptr;
  double screen_x = 0;
  double screen_y = 0;
  double x() const { return dot.x(); }
  double y() const { return dot.y(); }
  double t() const { return dot.t(); }
};

// Grey of a pressure level from 0 to `steps`.
QString pressure_grey(int level, int steps = 10);

// Draws the points by pressure level (lower levels first) and returns them
// in drawing order.
std::vector<UiTrajPointForSplit> _plot_dots_for_split(const std::vector<UiTrajPoint>& dots,
                                                      glyphora::ui::GraphicsView& view, QSize area, double ratio,
                                                      QPointF offset, int margin, int dot_radius = 6, int n_steps = 10);

class SplitStrokeDialog : public QDialog {
  Q_OBJECT

 public:
  SplitStrokeDialog(UiStrokePtr stroke, QSize area, double ratio, QPointF offset, int margin, int dot_radius = 6);

  // Fits the stroke to the screen, runs the dialog, returns the chosen point.
  static std::optional<UiTrajPoint> run(const UiStrokePtr& stroke, int inner_margin, int outer_margin,
                                        int dot_radius = 6);

  const std::vector<UiTrajPointForSplit>& dots() const { return dots_; }
  std::optional<UiTrajPoint> selected_dot() const;
  glyphora::ui::GraphicsView& graphics_view() { return *view_; }

 public slots:
  void on_graph_clicked(QPointF pos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  UiStrokePtr stroke_;
  glyphora::ui::GraphicsView* view_;
  std::vector<UiTrajPointForSplit> dots_;
  int selected_ = -1;
};

}  // namespace glyphora::encoder::ui
