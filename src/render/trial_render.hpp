#pragma once
// Pictures of a trial for papers and reports, drawn as the coding window
// draws it: each character's ink in its shades on black, the movement in the
// air as thin grey lines, a "character.stroke" label at the end of each ink
// stroke and, when asked, a circle at each long pause sized by its length.
// No window is needed: a command-line process gets an offscreen GUI
// application for the fonts.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <optional>
#include <string>

#include "coding/picture.hpp"

class QPainter;

namespace glyphora::render {

struct RenderOptions {
  int width = 800;          // pixels, margins included
  double margin = 16;       // pixels around the points
  double ink_width = 3;     // pixels (the window's dots are 1.5 px in radius)
  double air_width = 1;     // pixels
  int label_size = 11;      // pixels
  bool labels = true;
  std::string title = "Trial";  // the SVG document's title
  // Tablet units per millimetre, when known: a 10 mm scale bar is drawn at
  // the picture's lower left.
  std::optional<double> units_per_mm;
};

// Where the picture's tablet units land in pixels: one scale on both axes,
// and a larger y higher in the picture (the tablet's y grows upward), as in
// the window. A pixel is ((x - left) * scale, (top - y) * scale).
struct Frame {
  double scale = 1;  // pixels per tablet unit
  double left = 0;   // tablet x at the picture's left edge
  double top = 0;    // tablet y at the picture's top edge (the largest shown)
  QSizeF size;       // pixels
};
Frame frame_of(const coding::TrialPicture& picture, const RenderOptions& options);

// Paints in tablet units: the painter must map them to the frame's pixels,
// y upward (its transform mirrors y); labels are drawn upright inside it.
void paint_trial(QPainter& painter, const coding::TrialPicture& picture, const Frame& frame,
                 const RenderOptions& options);

// A whole SVG document whose coordinates are the tablet's units.
QByteArray trial_svg(const coding::TrialPicture& picture, const RenderOptions& options);
QImage trial_image(const coding::TrialPicture& picture, const RenderOptions& options);

// Creates the offscreen GUI application fonts and images need, when the
// process has none.
void ensure_gui_application();

}  // namespace glyphora::render
