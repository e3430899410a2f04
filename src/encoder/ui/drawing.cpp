/*
 * Draws the ink samples of a trial as dots in a graphics scene and later answers questions about
 * that drawing: which stroke or character lies nearest a point, and how to recolour it. The
 * drawing step fills a DrawingTable, keyed by stroke index and by sample index, as it adds the
 * dots. The search and paint functions only read that table, so they see what the last drawing
 * showed and nothing else. The scale is worked out separately, from the bounds of the samples and
 * the screen size, before anything is drawn.
 */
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

// The pointer refers to an entry inside the table, so it must not be kept across a redraw, which
// clears the table.
const DrawnDot* DrawingTable::dot(std::size_t sample) const {
  const auto it = dots_.find(sample);
  return it == dots_.end() ? nullptr : &it->second;
}

std::optional<QColor> DrawingTable::stroke_color(std::size_t stroke) const {
  const auto it = strokes_.find(stroke);
  if (it == strokes_.end()) return std::nullopt;
  return it->second.second;
}

StrokeRange DrawingTable::drawn_range(std::size_t stroke) const {
  const auto it = strokes_.find(stroke);
  return it == strokes_.end() ? StrokeRange{} : it->second.first;
}

// Samples spanning x 0..99 and y 0..49 on a 1000x800 screen with margins 10 and 40 give a 100x50
// canvas and 900x700 of room. The ratio is min(9, 14) = 9 and the area is 920x470: the inner
// margin is added back, the outer one is not.
ScreenFit get_expand_ratio(std::span<const Sample> dots, QSize screen_size, int inner_margin, int outer_margin) {
  const auto [min_x, max_x, min_y, max_y, empty] = commonio::bounds_of(dots);
  // The extra 1 keeps the divisor from being zero when all samples share one x or one y.
  const double canvas_w = max_x - min_x + 1;
  const double canvas_h = max_y - min_y + 1;
  const double room_w = screen_size.width() - 2 * (inner_margin + outer_margin);
  const double room_h = screen_size.height() - 2 * (inner_margin + outer_margin);
  // Taking the smaller ratio keeps the proportions and lets both sides fit.
  const double ratio = std::min(room_w / canvas_w, room_h / canvas_h);
  // nearbyint rounds an exact half to the even neighbour.
  const QSize area(static_cast<int>(std::nearbyint(canvas_w * ratio)) + 2 * inner_margin,
                   static_cast<int>(std::nearbyint(canvas_h * ratio)) + 2 * inner_margin);
  // The offset pairs the smallest x with the largest y, so it is not the minimum of both axes.
  return {ratio, QPointF(min_x, max_y), area};
}

void plot_dots_for_markup(const Segmentation& trial, GraphicsView& view, QSize, double ratio, QPointF offset,
                           int margin, DrawingTable& table) {
  const double r = app_config().dot_radius;
  QGraphicsScene* scene = view.scene();
  // Clearing the scene deletes its ellipses, and the table holds raw pointers to them, so both are
  // emptied together.
  scene->clear();
  table.clear();
  // This must come before the first to_scene call, which receives only x and y and takes the
  // scaling from the table.
  table.set_fit(ratio, offset, margin);
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    const CharacterRange& character = trial.characters[c];
    // A skipped character gets no table entries, so searches see it as infinitely far away and
    // painting ignores it.
    if (character.extends && !app_config().show_extending) continue;
    const int position = Segmentation::number(c);
    int k = 0;
    for (std::size_t s = character.begin; s < character.end; ++s) {
      const StrokeRange& stroke = trial.strokes[s];
      if (!stroke.on_paper) continue;
      // Only on-paper strokes are counted: ink, pen-up, ink gives k = 1 and 2. An ink stroke
      // without samples still uses up a number.
      ++k;
      const QColor color(encoder::stroke_shade(position, character.extends.has_value(), k));
      table.set_stroke_color(s, stroke, color);
      const QPen pen(color);
      const QBrush brush(color);
      for (std::size_t i = stroke.begin; i < stroke.end; ++i) {
        DrawnDot& d = table.add_dot(i);
        const QPointF at = table.to_scene(trial.samples[i].x, trial.samples[i].y);
        d.screen_x = at.x();
        d.screen_y = at.y();
        d.item = scene->addEllipse(d.screen_x - r, d.screen_y - r, 2 * r, 2 * r, pen, brush);
      }
      // The label hangs on the last dot; for an empty stroke, end - 1 would be a sample outside
      // it.
      if (stroke.empty()) continue;
      auto* text = scene->addSimpleText(QString::fromStdString(encoder::stroke_label(position, k, character.extends)));
      text->setBrush(QColor("yellow"));
      const DrawnDot* last = table.dot(stroke.end - 1);
      text->setPos(last->screen_x + 2, last->screen_y + 2);
    }
  }
}

// The distance stays squared, which is enough for comparing and saves the root.
double distance2(const DrawnDot& dot, QPointF coord) {
  const double dx = dot.screen_x - coord.x();
  const double dy = dot.screen_y - coord.y();
  return dx * dx + dy * dy;
}

namespace {

constexpr double far_away = std::numeric_limits<double>::infinity();

// Returns infinity when no sample of the stroke was drawn, so the strict comparison in the callers
// never prefers such a stroke.
double nearest_of(StrokeRange stroke, QPointF coord, const DrawingTable& table) {
  double best = far_away;
  for (std::size_t i = stroke.begin; i < stroke.end; ++i)
    if (const DrawnDot* d = table.dot(i)) best = std::min(best, distance2(*d, coord));
  return best;
}

}  // namespace

std::optional<std::size_t> find_stroke_closest_to(const std::vector<std::size_t>& strokes, QPointF coord,
                                                   const DrawingTable& table) {
  if (strokes.empty()) return std::nullopt;
  // The first entry is the fallback when none of the strokes has a drawn dot. On a tie the earlier
  // stroke wins.
  std::size_t best_stroke = strokes.front();
  double best = far_away;
  for (const std::size_t s : strokes) {
    const double dist = nearest_of(table.drawn_range(s), coord, table);
    if (dist < best) {
      best = dist;
      best_stroke = s;
    }
  }
  return best_stroke;
}

std::optional<std::size_t> find_char_closest_to(const Segmentation& trial, const std::vector<std::size_t>& characters,
                                                 QPointF coord, const DrawingTable& table) {
  if (characters.empty()) return std::nullopt;
  std::size_t best_char = characters.front();
  double best = far_away;
  for (const std::size_t c : characters) {
    double dist = far_away;
    // The ranges come from the segmentation but the dots from the table, so samples must still be
    // numbered as they were when drawn.
    for (const std::size_t s : trial.ink_strokes(c)) dist = std::min(dist, nearest_of(trial.strokes[s], coord, table));
    if (dist < best) {
      best = dist;
      best_char = c;
    }
  }
  return best_char;
}

// Without a colour, the stroke gets back the shade recorded when it was drawn; this is how a
// highlight is removed.
void paint_stroke(std::size_t stroke, const std::optional<QColor>& color, const DrawingTable& table) {
  const std::optional<QColor> c = color ? color : table.stroke_color(stroke);
  if (!c) return;  // never drawn in this window
  const QPen pen(*c);
  const QBrush brush(*c);
  const StrokeRange range = table.drawn_range(stroke);
  for (std::size_t i = range.begin; i < range.end; ++i)
    if (const DrawnDot* d = table.dot(i); d && d->item) {
      d->item->setPen(pen);
      d->item->setBrush(brush);
    }
}

void paint_character(const Segmentation& trial, std::size_t character, const std::optional<QColor>& color,
                     const DrawingTable& table) {
  for (const std::size_t s : trial.ink_strokes(character)) paint_stroke(s, color, table);
}

// An empty colour is passed down to each stroke, so every one returns to its own shade rather than
// to a common one.
void paint_characters(const DrawingTable& table, const Segmentation& trial,
                      const std::vector<std::size_t>& chars_to_highlight, const std::optional<QColor>& color) {
  for (const std::size_t c : chars_to_highlight) paint_character(trial, c, color, table);
}

}  // namespace glyphora::encoder::ui
