#pragma once
// Drawing a trial as coloured dots with one label per stroke, fitting points
// to the screen, and finding the point, stroke or character nearest a click.
//
// What a drawing puts on screen (each dot's scene position and item, each
// stroke's base colour) is kept in a table owned by the window that drew it,
// keyed by sample and stroke indexes of the coding it drew, so that no
// window ever sees or touches another window's items.

#include <QColor>
#include <QPointF>
#include <QSize>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "coding/segmentation.hpp"
#include "coding/picture.hpp"

class QGraphicsEllipseItem;
class QGraphicsPathItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;

namespace glyphora::ui {
class GraphicsView;
}

namespace glyphora::coding::ui {

using glyphora::ui::GraphicsView;

using coding::GREEN;

// Trajectory y grows upward (the tablet's axis), the scene's downward: a
// larger y is drawn higher, so a trial shows as the recorder's display
// showed it when the trial was closed.
struct ScreenFit {
  double ratio = 1;   // screen pixels per trajectory unit
  QPointF offset;     // smallest x and largest y of the fitted points: the drawing's top left
  QSize area;         // drawing-area size in pixels
};

// Where a trajectory point lands in the scene under a fit's ratio, offset
// and margin.
inline QPointF scene_point(double x, double y, double ratio, QPointF offset, int margin) {
  return {(x - offset.x()) * ratio + margin, (offset.y() - y) * ratio + margin};
}

// Fits points to (screen) with the margins: same ratio on both axes.
ScreenFit get_expand_ratio(std::span<const Sample> dots, QSize screen_size, int inner_margin, int outer_margin);

struct DrawnDot {
  double screen_x = 0;
  double screen_y = 0;
  QGraphicsEllipseItem* item = nullptr;
};

class DrawingTable {
 public:
  const DrawnDot* dot(std::size_t sample) const {
    return sample < drawn_.size() && drawn_[sample] ? &dots_[sample] : nullptr;
  }
  DrawnDot& add_dot(std::size_t sample);
  std::optional<QColor> stroke_color(std::size_t stroke) const;
  // The stroke drawn in a base colour (its samples are those of `range`).
  void set_stroke_color(std::size_t stroke, StrokeRange range, QColor c) { strokes_[stroke] = {range, c}; }
  // The samples of a stroke the table drew; empty for one it did not.
  StrokeRange drawn_range(std::size_t stroke) const;
  // Forgets what was drawn; the scene's items stay, for the next drawing to reuse.
  void clear();
  // How trajectory units map to the scene, as the last drawing fitted them.
  void set_fit(double ratio, QPointF offset, int margin) {
    ratio_ = ratio;
    offset_ = offset;
    margin_ = margin;
  }
  double ratio() const { return ratio_; }
  QPointF offset() const { return offset_; }
  int margin() const { return margin_; }
  QPointF to_scene(double x, double y) const { return scene_point(x, y, ratio_, offset_, margin_); }
  std::size_t n_dots() const { return n_dots_; }

  // The items of a drawing. A redrawing takes the items of the last one
  // again, in order, and hides those it does not need: an edit of a long
  // trial moves and recolours dots instead of making them anew.
  void begin_items(QGraphicsScene* scene);
  QGraphicsEllipseItem* next_dot_item();
  QGraphicsSimpleTextItem* next_label_item();
  QGraphicsPathItem* next_line_item();
  void end_items();

 private:
  std::vector<DrawnDot> dots_;  // by sample
  std::vector<bool> drawn_;
  std::size_t n_dots_ = 0;
  std::unordered_map<std::size_t, std::pair<StrokeRange, QColor>> strokes_;
  double ratio_ = 1;
  QPointF offset_;
  int margin_ = 0;
  QGraphicsScene* scene_ = nullptr;
  std::vector<QGraphicsEllipseItem*> dot_items_;
  std::vector<QGraphicsSimpleTextItem*> label_items_;
  std::vector<QGraphicsPathItem*> line_items_;
  std::size_t dots_used_ = 0, labels_used_ = 0, lines_used_ = 0;
};

// Draws the characters' ink strokes in the view's scene, in place of the
// table's last drawing. Where `certainty` (one a character) is below
// `unsure_below`, the character's first label is drawn faded: the coder
// looks at the proposal's least certain boundaries first.
void plot_dots_for_markup(const Segmentation& trial, GraphicsView& view, QSize area, double ratio, QPointF offset,
                           int margin, DrawingTable& table, std::span<const double> certainty = {});

// The colours of a stroke's label: sure, and at an unsure boundary.
inline constexpr const char* label_colour = "yellow";
inline constexpr const char* unsure_label_colour = "#8C8C5A";
// The thin lines that join the dots of a stroke in order.
inline constexpr const char* line_colour = "#7A7A7A";

// Squared distance in scene pixels.
double distance2(const DrawnDot& dot, QPointF coord);

// Nearest candidates (indexes of strokes or characters); ties go to the
// first. Undrawn points (characters the drawing skipped) are never nearer
// than a drawn one.
std::optional<std::size_t> find_stroke_closest_to(const std::vector<std::size_t>& strokes, QPointF coord,
                                                   const DrawingTable& table);
std::optional<std::size_t> find_char_closest_to(const Segmentation& trial, const std::vector<std::size_t>& characters,
                                                 QPointF coord, const DrawingTable& table);

// Recolour drawn dots; no colour means back to the stroke's base colour.
void paint_stroke(std::size_t stroke, const std::optional<QColor>& color, const DrawingTable& table);
void paint_character(const Segmentation& trial, std::size_t character, const std::optional<QColor>& color,
                     const DrawingTable& table);
void paint_characters(const DrawingTable& table, const Segmentation& trial,
                      const std::vector<std::size_t>& chars_to_highlight, const std::optional<QColor>& color);

}  // namespace glyphora::coding::ui
