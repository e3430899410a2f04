#include "encoder/ui/drawing.hpp"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <cmath>
#include <limits>

#include "encoder/ui/settings.hpp"
#include "ui/graphics_view.hpp"

namespace glyphora::encoder::ui {

const DrawnDot* DrawingTable::dot(const UiTrajPoint& p) const {
  const auto it = dots_.find(p.dot().get());
  return it == dots_.end() ? nullptr : &it->second;
}

std::optional<QColor> DrawingTable::stroke_color(const UiStroke& s) const {
  const auto it = colors_.find(&s);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

ScreenFit _get_expand_ratio(const std::vector<UiTrajPoint>& dots, QSize screen_size, int inner_margin,
                            int outer_margin) {
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  for (const auto& p : dots) {
    min_x = std::min(min_x, p.x());
    max_x = std::max(max_x, p.x());
    min_y = std::min(min_y, p.y());
    max_y = std::max(max_y, p.y());
  }
  if (dots.empty()) min_x = max_x = min_y = max_y = 0;
  const double canvas_w = max_x - min_x + 1;
  const double canvas_h = max_y - min_y + 1;
  const double room_w = screen_size.width() - 2 * (inner_margin + outer_margin);
  const double room_h = screen_size.height() - 2 * (inner_margin + outer_margin);
  const double ratio = std::min(room_w / canvas_w, room_h / canvas_h);
  // nearbyint rounds an exact half to the even neighbour.
  const QSize area(static_cast<int>(std::nearbyint(canvas_w * ratio)) + 2 * inner_margin,
                   static_cast<int>(std::nearbyint(canvas_h * ratio)) + 2 * inner_margin);
  return {ratio, QPointF(min_x, max_y), area};
}

void _plot_dots_for_markup(const UiCharacters& characters, GraphicsView& view, QSize, double ratio, QPointF offset,
                           int margin, DrawingTable& table) {
  const double r = app_config().dot_radius;
  QGraphicsScene* scene = view.scene();
  scene->clear();
  table.clear();
  table.set_fit(ratio, offset, margin);
  int position = 0;
  for (const auto& c : characters) {
    ++position;
    if (c->extends && !app_config().show_extending) continue;
    int k = 0;
    for (const auto& stroke : c->strokes) {
      if (!stroke->on_paper) continue;
      ++k;
      const QColor color(encoder::stroke_shade(c->char_num, c->extends.has_value(), k));
      table.set_stroke_color(*stroke, color);
      const QPen pen(color);
      const QBrush brush(color);
      for (const auto& p : stroke->trajectory) {
        DrawnDot& d = table.add_dot(p);
        const QPointF at = table.to_scene(p.x(), p.y());
        d.screen_x = at.x();
        d.screen_y = at.y();
        d.item = scene->addEllipse(d.screen_x - r, d.screen_y - r, 2 * r, 2 * r, pen, brush);
      }
      if (stroke->trajectory.empty()) continue;
      auto* text = scene->addSimpleText(QString::fromStdString(encoder::stroke_label(position, k, c->extends)));
      text->setBrush(QColor("yellow"));
      const DrawnDot* last = table.dot(stroke->trajectory.back());
      text->setPos(last->screen_x + 2, last->screen_y + 2);
    }
  }
}

double distance2(const DrawnDot& dot, QPointF coord) {
  const double dx = dot.screen_x - coord.x();
  const double dy = dot.screen_y - coord.y();
  return dx * dx + dy * dy;
}

namespace {

constexpr double far_away = std::numeric_limits<double>::infinity();

template <class Points>
double nearest_of(const Points& points, QPointF coord, const DrawingTable& table) {
  double best = far_away;
  for (const auto& p : points)
    if (const DrawnDot* d = table.dot(p)) best = std::min(best, distance2(*d, coord));
  return best;
}

}  // namespace

std::optional<UiTrajPoint> _find_dot_closest_to(const std::vector<UiTrajPoint>& dots, QPointF coord,
                                                const DrawingTable& table) {
  if (dots.empty()) return std::nullopt;
  std::size_t best_i = 0;
  double best = far_away;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const DrawnDot* d = table.dot(dots[i]);
    const double dist = d ? distance2(*d, coord) : far_away;
    if (dist < best) {
      best = dist;
      best_i = i;
    }
  }
  return dots[best_i];
}

UiStrokePtr _find_stroke_closest_to(const std::vector<UiStrokePtr>& strokes, QPointF coord, const DrawingTable& table) {
  if (strokes.empty()) return nullptr;
  UiStrokePtr best_stroke = strokes.front();
  double best = far_away;
  for (const auto& s : strokes) {
    const double dist = nearest_of(s->trajectory, coord, table);
    if (dist < best) {
      best = dist;
      best_stroke = s;
    }
  }
  return best_stroke;
}

UiCharacterPtr _find_char_closest_to(const UiCharacters& characters, QPointF coord, const DrawingTable& table) {
  if (characters.empty()) return nullptr;
  UiCharacterPtr best_char = characters.front();
  double best = far_away;
  for (const auto& c : characters) {
    double dist = far_away;
    for (const auto& s : c->strokes)
      if (s->on_paper) dist = std::min(dist, nearest_of(s->trajectory, coord, table));
    if (dist < best) {
      best = dist;
      best_char = c;
    }
  }
  return best_char;
}

void _set_stroke_color(const UiStroke& stroke, const std::optional<QColor>& color, const DrawingTable& table) {
  const std::optional<QColor> c = color ? color : table.stroke_color(stroke);
  if (!c) return;  // never drawn in this window
  const QPen pen(*c);
  const QBrush brush(*c);
  for (const auto& p : stroke.trajectory)
    if (const DrawnDot* d = table.dot(p); d && d->item) {
      d->item->setPen(pen);
      d->item->setBrush(brush);
    }
}

void _set_char_color(const UiCharacter& character, const std::optional<QColor>& color, const DrawingTable& table) {
  for (const auto& s : character.strokes)
    if (s->on_paper) _set_stroke_color(*s, color, table);
}

void _set_chars_color(const DrawingTable& table, const UiCharacters& chars_to_highlight,
                      const std::optional<QColor>& color) {
  for (const auto& c : chars_to_highlight) _set_char_color(*c, color, table);
}

}  // namespace glyphora::encoder::ui
