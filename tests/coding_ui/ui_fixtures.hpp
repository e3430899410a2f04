#pragma once
// Trials and drawn windows for the GUI tests.

#include <QGraphicsEllipseItem>
#include <QTest>
#include <stdexcept>

#include "coding/segmentation.hpp"
#include "coding/ui/drawing.hpp"
#include "coding/ui/settings.hpp"
#include "coding/ui/trial_window.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::testing {

namespace rawsession = glyphora::rawsession;

using namespace glyphora::codedsession;
using namespace glyphora::coding;
using namespace glyphora::coding::ui;

// Characters far apart along x, each `strokes_per_char` ink strokes of two
// points (x, x+10), with pen lifts between strokes.
inline rawsession::RawTrial trial_of(int n_chars, int strokes_per_char = 1, long long id = 7,
                                   std::string stimulus = "cat") {
  std::vector<trajectory::TrajectoryPoint> pts;
  double t = 0;
  pts.push_back({0, 0, 0, t += 0.01});
  for (int c = 0; c < n_chars; ++c)
    for (int s = 0; s < strokes_per_char; ++s) {
      const double x = 200.0 * c + 2 * s;
      pts.push_back({x, 10.0 * s, 50, t += 0.01});
      pts.push_back({x + 10, 10.0 * s + 5, 60, t += 0.01});
      pts.push_back({x + 10, 10.0 * s + 5, 0, t += 0.01});
    }
  return rawsession::RawTrial(id, "3", std::move(stimulus), std::move(pts));
}

// A window for the characters, drawn as the controller draws it.
struct DrawnWindow {
  std::unique_ptr<TrialEncodingWindow> window;
  ScreenFit fit;
};

inline DrawnWindow drawn_window(const rawsession::RawTrial& trial, const Segmentation& chars, QString response = "") {
  DrawnWindow w;
  w.fit = get_expand_ratio(chars.ink_points(), QSize(1000, 700), 25, 25);
  w.window = std::make_unique<TrialEncodingWindow>(trial, chars, 1, w.fit.area, response);
  plot_dots_for_markup(w.window->characters(), w.window->graphics_view(), w.fit.area, w.fit.ratio, w.fit.offset, 25,
                        w.window->drawing());
  return w;
}

// The sample index of point k on paper of character c.
inline std::size_t ink_sample(const Segmentation& chars, std::size_t c, std::size_t k = 0) {
  for (const std::size_t s : chars.ink_strokes(c)) {
    if (k < chars.strokes[s].size()) return chars.strokes[s].begin + k;
    k -= chars.strokes[s].size();
  }
  throw std::out_of_range("no such point on paper");
}

// Scene position of a sample in a drawn window.
inline QPointF at(TrialEncodingWindow& w, std::size_t sample) {
  const DrawnDot* d = w.drawing().dot(sample);
  return d ? QPointF(d->screen_x, d->screen_y) : QPointF();
}

// Colour of a drawn sample's dot.
inline QString color_of(TrialEncodingWindow& w, std::size_t sample) {
  return w.drawing().dot(sample)->item->brush().color().name(QColor::HexRgb).toUpper();
}

inline void key(QWidget& w, const QString& text, Qt::Key k = Qt::Key_unknown) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(&w, &press);
}

}  // namespace glyphora::testing
