/*
 * Puts a segmented trial into a graphics scene as dots, joining lines and labels, then answers
 * which stroke or character lies nearest a point and recolours what was drawn. DrawingTable links
 * these jobs: plot_dots_for_markup fills it with positions, items, stroke ranges and base colours,
 * and the search and paint functions read it back. A drawing runs in a fixed order: clear,
 * begin_items, set_fit, the next_*_item calls, then end_items. Graphics items are pooled, so a
 * second drawing in the same scene takes them over from the first, whatever they looked like then.
 */
#include "coding/ui/drawing.hpp"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <algorithm>
#include <map>
#include <tuple>
#include <cmath>
#include <limits>

#include "coding/letters.hpp"
#include "coding/ui/settings.hpp"
#include "ui/graphics_view.hpp"

namespace glyphora::coding::ui {

namespace {

// A dot painted from a stamp: the ellipse drawn once per colour and size
// into a small picture, then copied for every dot of that colour. Drawing
// each ellipse through a path costs some 4 microseconds; a copy a fraction,
// so a trial of 10,000 points repaints within a frame.
class DotItem : public QGraphicsEllipseItem {
 public:
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (!painter->transform().isTranslating() && !painter->transform().isIdentity())
      return QGraphicsEllipseItem::paint(painter, nullptr, nullptr);  // scaled: draw it exactly
    const QRectF box = rect();
    const QPixmap& picture = stamp(brush().color(), box.size());
    // The stamp has a border of one pixel around the ellipse, so the picture starts one pixel up
    // and left of the box to put the ellipse exactly on it.
    painter->drawPixmap(box.topLeft() - QPointF(1, 1), picture);
  }

 private:
  // Returns the picture for a colour and size, painting it on first use. Entries are never
  // removed, so the cache grows with the number of different colours and sizes. The returned
  // reference stays valid when others are added, because a std::map does not move its elements.
  static const QPixmap& stamp(QColor color, QSizeF size) {
    static std::map<std::tuple<QRgb, qreal, qreal>, QPixmap> made;
    const auto key = std::make_tuple(color.rgba(), size.width(), size.height());
    auto it = made.find(key);
    if (it == made.end()) {
      // A size of 7 by 7 gives a picture of 9 by 9: the size rounded up to whole pixels, plus the
      // border on both sides.
      QPixmap picture(static_cast<int>(std::ceil(size.width())) + 2, static_cast<int>(std::ceil(size.height())) + 2);
      picture.fill(Qt::transparent);
      QPainter p(&picture);
      QPen pen(color);
      pen.setWidth(0);
      p.setPen(pen);
      p.setBrush(color);
      p.drawEllipse(QRectF(QPointF(1, 1), size));
      it = made.emplace(key, std::move(picture)).first;
    }
    return it->second;
  }
};

}  // namespace

// Makes room up to the sample's index and marks it drawn: add_dot(5) on an empty table makes six
// entries, of which dot() still returns null for 0 to 4. Adding a sample twice counts it once. The
// reference may dangle after a later add_dot that grows the vector, and it can hold an earlier
// drawing's values until the caller overwrites them.
DrawnDot& DrawingTable::add_dot(std::size_t sample) {
  if (sample >= dots_.size()) {
    dots_.resize(sample + 1);
    drawn_.resize(sample + 1, false);
  }
  if (!drawn_[sample]) ++n_dots_;
  drawn_[sample] = true;
  return dots_[sample];
}

// The old entries stay in dots_, but dot() checks drawn_ first, so resetting the flags is enough
// to hide them.
void DrawingTable::clear() {
  std::fill(drawn_.begin(), drawn_.end(), false);
  n_dots_ = 0;
  strokes_.clear();
}

void DrawingTable::begin_items(QGraphicsScene* scene) {
  if (scene != scene_) {
    // A scene new to the table: whatever it held is not ours to reuse.
    if (scene) scene->clear();
    // The scene owns the items and these are plain pointers into the former scene, so they are
    // dropped here without deleting anything.
    dot_items_.clear();
    label_items_.clear();
    line_items_.clear();
    scene_ = scene;
  }
  dots_used_ = labels_used_ = lines_used_ = 0;
}

// Takes the next pooled item, or adds one when the pool is used up. Call it between begin_items
// and end_items: the first sets the scene used here and restarts the count. A reused item keeps
// its former rectangle, pen and brush, which the caller must set, and may have been hidden by the
// last end_items, hence setVisible.
QGraphicsEllipseItem* DrawingTable::next_dot_item() {
  if (dots_used_ == dot_items_.size()) {
    dot_items_.push_back(new DotItem);
    scene_->addItem(dot_items_.back());
  }
  QGraphicsEllipseItem* item = dot_items_[dots_used_++];
  item->setVisible(true);
  return item;
}

QGraphicsSimpleTextItem* DrawingTable::next_label_item() {
  if (labels_used_ == label_items_.size()) {
    label_items_.push_back(scene_->addSimpleText(QString()));
    label_items_.back()->setZValue(1);  // above every dot, reused or not
  }
  QGraphicsSimpleTextItem* item = label_items_[labels_used_++];
  item->setVisible(true);
  return item;
}

QGraphicsPathItem* DrawingTable::next_line_item() {
  if (lines_used_ == line_items_.size()) {
    // The pen is set only here, at creation, since all lines share one colour. Reuse changes
    // nothing but the path.
    QPen pen{QColor(line_colour)};
    pen.setWidth(0);
    line_items_.push_back(scene_->addPath(QPainterPath(), pen));
    line_items_.back()->setZValue(-1);  // under the dots
  }
  QGraphicsPathItem* item = line_items_[lines_used_++];
  item->setVisible(true);
  return item;
}

// Hides the pooled items past the used counts. If the last drawing took 500 dots and this one 480,
// items 480 to 499 disappear but stay in the pool.
void DrawingTable::end_items() {
  for (std::size_t i = lines_used_; i < line_items_.size(); ++i) line_items_[i]->setVisible(false);
  for (std::size_t i = dots_used_; i < dot_items_.size(); ++i) dot_items_[i]->setVisible(false);
  for (std::size_t i = labels_used_; i < label_items_.size(); ++i) label_items_[i]->setVisible(false);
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

// The ratio is the smaller of the two that would fill the width and the height, so both fit. With
// x from 0 to 99, y from 0 to 49, a 500 by 300 screen and margins of 10 and 15, the room is 450 by
// 250, the ratio is min(4.5, 5) = 4.5 and the area 470 by 245. The area includes the inner margin
// but not the outer one.
ScreenFit get_expand_ratio(std::span<const Sample> dots, QSize screen_size, int inner_margin, int outer_margin) {
  const auto [min_x, max_x, min_y, max_y, empty] = trajectory::bounds_of(dots);
  // The added 1 keeps the extent above zero for a single point or a straight vertical or
  // horizontal line, so the divisions below are defined.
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

void plot_dots_for_markup(const Segmentation& trial, GraphicsView& view, QSize, double ratio, QPointF offset,
                           int margin, DrawingTable& table, std::span<const double> certainty) {
  const double r = app_config().dot_radius;
  table.clear();
  table.begin_items(view.scene());
  // Must come before the loop, because to_scene places each dot with the fit stored here.
  table.set_fit(ratio, offset, margin);
  // The scene's extent is what this drawing shows, as a fresh scene's would
  // be: items kept hidden for later drawings take no room.
  QRectF extent;
  std::vector<QRectF> placed;  // the last labels placed
  for (std::size_t c = 0; c < trial.characters.size(); ++c) {
    const CharacterRange& character = trial.characters[c];
    // The samples of a skipped character are never added, so dot() returns null for them and the
    // searches and painting below pass them by.
    if (character.extends && !app_config().show_extending) continue;
    const int position = Segmentation::number(c);
    int k = 0;
    for (std::size_t s = character.begin; s < character.end; ++s) {
      const StrokeRange& stroke = trial.strokes[s];
      if (!stroke.on_paper) continue;
      // Counts only strokes on paper, so movements in the air leave no gaps in the numbers. A
      // stroke on paper without samples still takes a number.
      ++k;
      const QColor color(coding::stroke_shade(position, character.extends.has_value(), k));
      table.set_stroke_color(s, stroke, color);
      // A pen of width 0 is one device pixel wide: the dot's box is its
      // rectangle, with no outline to compute for every dot.
      QPen pen(color);
      pen.setWidth(0);
      const QBrush brush(color);
      for (std::size_t i = stroke.begin; i < stroke.end; ++i) {
        DrawnDot& d = table.add_dot(i);
        const QPointF at = table.to_scene(trial.samples[i].x, trial.samples[i].y);
        d.screen_x = at.x();
        d.screen_y = at.y();
        d.item = table.next_dot_item();
        const QRectF box(d.screen_x - r, d.screen_y - r, 2 * r, 2 * r);
        if (d.item->rect() != box) d.item->setRect(box);
        // Only what changed: every change makes the scene look at the item again.
        if (d.item->brush().color() != color) {
          d.item->setPen(pen);
          d.item->setBrush(brush);
        }
        extent |= box;
      }
      // Without samples there is no last dot to hang a label on, and stroke.end - 1 would point
      // outside the stroke.
      if (stroke.empty()) continue;
      if (app_config().show_lines && stroke.size() > 1) {
        // Thin lines from each dot to the next: the order of writing.
        QPainterPath path(QPointF(table.dot(stroke.begin)->screen_x, table.dot(stroke.begin)->screen_y));
        for (std::size_t i = stroke.begin + 1; i < stroke.end; ++i)
          path.lineTo(table.dot(i)->screen_x, table.dot(i)->screen_y);
        table.next_line_item()->setPath(path);
      }
      auto* text = table.next_label_item();
      text->setText(QString::fromStdString(coding::stroke_label(position, k, character.extends)));
      // Only the first ink stroke of a character can be faded. A certainty list that is empty or
      // shorter than the characters leaves the rest in the normal colour.
      const bool unsure = k == 1 && c < certainty.size() && certainty[c] < unsure_below;
      const QColor label(unsure ? unsure_label_colour : label_colour);
      if (text->brush().color() != label) text->setBrush(label);
      const DrawnDot* last = table.dot(stroke.end - 1);
      text->setPos(last->screen_x + 2, last->screen_y + 2);
      // Below the labels it would cover (as at a cut, where two strokes end and begin).
      for (int tries = 0; tries < 8; ++tries) {
        const QRectF box = text->sceneBoundingRect();
        // Searches from the newest label back. If the one found ends at y = 40, this label moves
        // to 41 and is tested again, since it may now cover another. After eight moves it stays
        // where it is, overlapping or not.
        const auto covers = std::find_if(placed.rbegin(), placed.rend(), [&](const QRectF& p) { return p.intersects(box); });
        if (covers == placed.rend()) break;
        text->setPos(box.x(), covers->bottom() + 1);
      }
      placed.push_back(text->sceneBoundingRect());
      // Keeping 32 labels bounds the search in a long trial; overlaps with older labels are not
      // looked for.
      if (placed.size() > 32) placed.erase(placed.begin());  // the labels near it
      extent |= text->sceneBoundingRect();
    }
  }
  table.end_items();
  // With nothing drawn the extent is null, which Qt treats as no rectangle set, so the scene
  // computes its own again.
  view.scene()->setSceneRect(extent);
}

double distance2(const DrawnDot& dot, QPointF coord) {
  const double dx = dot.screen_x - coord.x();
  const double dy = dot.screen_y - coord.y();
  return dx * dx + dy * dy;
}

namespace {

constexpr double far_away = std::numeric_limits<double>::infinity();

// Samples that were not drawn are passed over. A stroke with none drawn gives infinity, which
// loses to every drawn one.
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
  // The first candidate is the answer when none was drawn; the strict comparison below also lets
  // it win ties.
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
    // The ranges come from the trial here, not from the table, so the trial must still use the
    // sample indexes it had when drawn.
    for (const std::size_t s : trial.ink_strokes(c)) dist = std::min(dist, nearest_of(trial.strokes[s], coord, table));
    if (dist < best) {
      best = dist;
      best_char = c;
    }
  }
  return best_char;
}

// Changes the items only. The base colour in the table is left alone, so a later call without a
// colour restores it.
void paint_stroke(std::size_t stroke, const std::optional<QColor>& color, const DrawingTable& table) {
  const std::optional<QColor> c = color ? color : table.stroke_color(stroke);
  if (!c) return;  // never drawn in this window
  QPen pen(*c);
  pen.setWidth(0);  // as drawn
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
  // The stroke indexes are looked up in the table, so they must mean the same strokes as in the
  // last drawing.
  for (const std::size_t s : trial.ink_strokes(character)) paint_stroke(s, color, table);
}

void paint_characters(const DrawingTable& table, const Segmentation& trial,
                      const std::vector<std::size_t>& chars_to_highlight, const std::optional<QColor>& color) {
  for (const std::size_t c : chars_to_highlight) paint_character(trial, c, color, table);
}

}  // namespace glyphora::coding::ui
