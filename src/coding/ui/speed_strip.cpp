/*
 * Draws the pen's speed and pressure over time as two curves and links the mouse position to an
 * ink sample. set_part copies what is needed into arrays indexed by sample and works out the
 * scales; painting and the mouse lookup then use the same linear map between time and x. The
 * marked sample follows the mouse, and hovering is reported by signal.
 */
#include "coding/ui/speed_strip.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace glyphora::coding::ui {

namespace {
constexpr int strip_height = 90;
constexpr int pad = 4;
}  // namespace

SpeedStrip::SpeedStrip(QWidget* parent) : QWidget(parent) {
  setObjectName("speed_strip");
  setFixedHeight(strip_height);
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setToolTip("The pen's speed (white) and pressure (orange) over time; yellow lines: where characters begin");
}

void SpeedStrip::set_part(const Segmentation& part) {
  const auto& s = part.samples;
  t_.assign(s.size(), 0);
  speed_.assign(s.size(), 0);
  pressure_.assign(s.size(), 0);
  ink_.clear();
  strokes_.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    t_[i] = s[i].t;
    pressure_[i] = s[i].z;
  }
  for (const StrokeRange& st : part.strokes) {
    if (!st.on_paper || st.empty()) continue;
    strokes_.emplace_back(st.begin, st.end);
    for (std::size_t i = st.begin; i < st.end; ++i) {
      ink_.push_back(i);
      // Over the samples on either side, within the stroke.
      const std::size_t a = i > st.begin ? i - 1 : i, b = i + 1 < st.end ? i + 1 : i;
      const double dt = s[b].t - s[a].t;
      // With the neighbours 3 apart in x, 4 in y and 2 in time, the speed is 5 / 2 = 2.5. A
      // one-sample stroke has no time span and keeps speed 0.
      if (dt > 0) speed_[i] = std::hypot(s[b].x - s[a].x, s[b].y - s[a].y) / dt;
    }
  }
  cuts_.clear();
  for (const auto& [character, sample] : coding::boundaries(part)) cuts_.push_back(sample);
  t0_ = ink_.empty() ? 0 : t_[ink_.front()];
  // A single sample at time 0 gets a span of 1e-9 rather than 0, since x_of divides by it.
  t1_ = ink_.empty() ? 1 : std::max(t_[ink_.back()], t0_ + 1e-9);
  // The scale leaves out the fastest 2 %: one jump of the pen would flatten the rest.
  std::vector<double> v, p;
  for (const std::size_t i : ink_) {
    v.push_back(speed_[i]);
    p.push_back(pressure_[i]);
  }
  const auto quantile = [](std::vector<double> x, double q) {
    if (x.empty()) return 1.0;
    // Rounds down: of 11 speeds, 0.98 * 10 = 9.8 gives index 9, the second fastest. The list comes
    // in by value because nth_element reorders it.
    const auto k = static_cast<std::ptrdiff_t>(q * static_cast<double>(x.size() - 1));
    std::nth_element(x.begin(), x.begin() + k, x.end());
    return std::max(x[static_cast<std::size_t>(k)], 1e-9);
  };
  top_speed_ = quantile(v, 0.98);
  top_pressure_ = quantile(p, 1.0);
  // The old mark was an index into the part shown before.
  marked_.reset();
  update();
}

double SpeedStrip::x_of(std::size_t sample) const {
  const double w = std::max(1, width() - 2 * pad);
  return pad + (t_[sample] - t0_) / (t1_ - t0_) * w;
}

std::optional<std::size_t> SpeedStrip::sample_at(double x) const {
  if (ink_.empty()) return std::nullopt;
  const double w = std::max(1, width() - 2 * pad);
  const double t = t0_ + (x - pad) / w * (t1_ - t0_);
  // Finds the first ink sample at or after t, then takes the one before if that is nearer in time;
  // positions beyond either end give the first or last. The ink times must be in ascending order.
  auto it = std::lower_bound(ink_.begin(), ink_.end(), t, [&](std::size_t i, double v) { return t_[i] < v; });
  if (it == ink_.end()) return ink_.back();
  if (it != ink_.begin() && t - t_[*(it - 1)] < t_[*it] - t) --it;
  return *it;
}

void SpeedStrip::set_marked(std::optional<std::size_t> sample) {
  // Moving the mouse within reach of the same sample causes no repaint.
  if (sample == marked_) return;
  marked_ = sample;
  update();
}

void SpeedStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor("#101010"));
  const double h = height() - 2 * pad;
  // Values above the top of the scale are held at the upper edge; y grows downwards, hence the
  // subtraction.
  const auto y_of = [&](double value, double top) { return pad + h - std::min(value / top, 1.0) * h; };
  for (const auto& [top, colour, values] :
       {std::tuple{top_pressure_, QColor("#8A5A20"), &pressure_}, std::tuple{top_speed_, QColor("#E8E8E8"), &speed_}}) {
    p.setPen(QPen(colour, 0));
    for (const auto& [b, e] : strokes_) {  // broken at each pen lift
      QPainterPath path(QPointF(x_of(b), y_of((*values)[b], top)));
      for (std::size_t i = b + 1; i < e; ++i) path.lineTo(x_of(i), y_of((*values)[i], top));
      p.drawPath(path);
    }
  }
  p.setPen(QPen(QColor("yellow"), 0));
  for (const std::size_t c : cuts_) p.drawLine(QPointF(x_of(c), 0), QPointF(x_of(c), height()));
  if (marked_ && *marked_ < t_.size()) {
    p.setPen(QPen(QColor("#FF3030"), 2));
    p.drawLine(QPointF(x_of(*marked_), 0), QPointF(x_of(*marked_), height()));
  }
}

void SpeedStrip::mouseMoveEvent(QMouseEvent* event) {
  const auto s = sample_at(event->pos().x());
  set_marked(s);
  // -1 stands for no sample, which happens here when the part has no ink.
  emit hovered(s ? static_cast<long long>(*s) : -1);
}

void SpeedStrip::leaveEvent(QEvent*) {
  set_marked(std::nullopt);
  emit hovered(-1);
}

}  // namespace glyphora::coding::ui
