#pragma once
// The drawing surface: a view that owns its scene, paints a black background
// and reports left-button presses and mouse moves in scene coordinates.

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointF>
#include <QSize>

namespace glyphora::ui {

class GraphicsView : public QGraphicsView {
  Q_OBJECT

 public:
  explicit GraphicsView(QWidget* parent = nullptr);
  QGraphicsScene* scene() const { return scene_; }
  // Zooms by `factor` keeping the scene point under `around` (view pixels)
  // where it is; fit() shows the drawing as fitted again.
  void zoom(double factor, QPointF around);
  void fit();
  double zoom_factor() const { return transform().m11(); }

 signals:
  void clicked(QPointF scene_pos);
  // The mouse moved over the view (with no button held too).
  void moved(QPointF scene_pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QGraphicsScene* scene_;
};

// Width and height in pixels of the primary screen's available area (less
// task bars and docks), or of the whole screen.
QSize screen_size(bool only_available_area = true);

// The room a window can give its drawing on the screen's available area: what
// is left by the window's other controls, measured on `probe`, the same window
// built with an empty drawing, and by the frame the window system adds.
QSize drawing_room(const QWidget& probe);

}  // namespace glyphora::ui
