#include "ui/graphics_view.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <QScreen>

#include "ui/prompts.hpp"

namespace glyphora::ui {

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
  // Dots are added in bulk and never moved: an index would only slow insertion.
  scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
  setScene(scene_);
  setBackgroundBrush(QBrush(Qt::black));
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

void GraphicsView::zoom(double factor, QPointF around) {
  const double now = zoom_factor();
  factor = std::clamp(now * factor, 1.0, 64.0) / now;  // never smaller than fitted
  const QPointF fixed = mapToScene(around.toPoint());
  scale(factor, factor);
  // Scroll so that the same scene point is under `around` again.
  const QPointF moved = mapFromScene(fixed) - around;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(std::lround(moved.x())));
  verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(moved.y())));
}

void GraphicsView::fit() { resetTransform(); }

void GraphicsView::wheelEvent(QWheelEvent* event) {
  zoom(std::pow(1.0015, event->angleDelta().y()), event->position());
  event->accept();
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event) {
  emit moved(mapToScene(event->pos()));
  QGraphicsView::mouseMoveEvent(event);
}

void GraphicsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked(mapToScene(event->pos()));
  QGraphicsView::mousePressEvent(event);
}

QSize screen_size(bool only_available_area) {
  ensure_application();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {1024, 768};
  return only_available_area ? screen->availableGeometry().size() : screen->geometry().size();
}

QSize drawing_room(const QWidget& probe) {
  // The frame is not known before the window is shown: room for a title bar
  // and borders of the usual size.
  constexpr int frame_width = 16, frame_height = 40;
  const QSize controls = probe.sizeHint();
  const QSize available = screen_size();
  return {std::max(1, available.width() - frame_width - 2 * probe.contentsMargins().left() - 20),
          std::max(1, available.height() - frame_height - controls.height())};
}

}  // namespace glyphora::ui
