#include "ui/graphics_view.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "ui/prompts.hpp"

namespace glyphora::ui {

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
  // Dots are added in bulk and never moved: an index would only slow insertion.
  scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
  setScene(scene_);
  setBackgroundBrush(QBrush(Qt::black));
  setFocusPolicy(Qt::NoFocus);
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

}  // namespace glyphora::ui
