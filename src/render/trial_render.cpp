#include "render/trial_render.hpp"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glyphora::render {

namespace {

QPolygonF polyline(const coding::PictureStroke& s) {
  QPolygonF poly;
  poly.reserve(static_cast<int>(s.points.size()));
  for (const auto& p : s.points) poly << QPointF(p.x, p.y);
  return poly;
}

// A pause's circle: 4 px, growing with the square root of its length so
// that a 4 s pause is twice as wide as a 1 s one, up to 40 px.
double pause_radius(double seconds) { return std::min(40.0, 4.0 + 8.0 * std::sqrt(seconds)); }

}  // namespace

// A trial of one sample, or of samples on one line, still gets a picture of
// a letter's size around it, so that its label does not cover it.
constexpr double min_extent_units = 100;

Frame frame_of(const coding::TrialPicture& picture, const RenderOptions& options) {
  const double w_units = std::max(min_extent_units, picture.max_x - picture.min_x);
  const double h_units = std::max(min_extent_units, picture.max_y - picture.min_y);
  const double min_x = (picture.min_x + picture.max_x - w_units) / 2;
  const double max_y = (picture.min_y + picture.max_y + h_units) / 2;
  Frame f;
  const double room = std::max(1.0, options.width - 2 * options.margin);
  f.scale = room / w_units;
  f.left = min_x - options.margin / f.scale;
  f.top = max_y + options.margin / f.scale;
  f.size = QSizeF(options.width, std::ceil(h_units * f.scale + 2 * options.margin));
  return f;
}

namespace {

// 10 mm in the lower left corner, so that a figure shows its real size.
void paint_scale_bar(QPainter& painter, const Frame& frame, const RenderOptions& options, double bottom) {
  const double px = 1 / frame.scale;
  const double length = 10 * *options.units_per_mm;
  const double x0 = frame.left + 6 * px, y0 = bottom + 9 * px;
  painter.setPen(QPen(QColor("#A0A0A0"), 2 * px, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(x0, y0), QPointF(x0 + length, y0));
  QFont font("DejaVu Sans");
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(options.label_size * px))));
  painter.setFont(font);
  painter.save();
  painter.translate(x0 + length + 3 * px, y0);
  painter.scale(1, -1);
  painter.drawText(QPointF(0, QFontMetricsF(font, painter.device()).ascent() / 2), "10 mm");
  painter.restore();
}

// Each stroke's label below and right of its last point, inside the picture.
void paint_labels(QPainter& painter, const coding::TrialPicture& picture, const Frame& frame,
                  const RenderOptions& options, double right, double bottom) {
  const double px = 1 / frame.scale;
  QFont font("DejaVu Sans");
  // Fonts take whole pixel sizes: the label's size in tablet units, at
  // least one unit.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(options.label_size * px))));
  painter.setFont(font);
  painter.setPen(QColor("yellow"));
  const QFontMetricsF metrics(font, painter.device());
  for (const auto& s : picture.strokes) {
    if (s.label.empty() || s.points.empty()) continue;
    const auto& last = s.points.back();
    const QString text = QString::fromStdString(s.label);
    // Below and right of the stroke's last point, as in the window, but
    // inside the picture: moved in where it would pass its right or
    // bottom edge.
    const double width = metrics.horizontalAdvance(text), height = metrics.height();
    const double x = std::max(frame.left, std::min(last.x + 2 * px, right - width - px));
    const double y_top = std::min(frame.top, std::max(last.y - 2 * px, bottom + height + px));
    painter.save();
    painter.translate(x, y_top);
    painter.scale(1, -1);  // text upright in the picture whose y the transform mirrors
    painter.drawText(QPointF(0, metrics.ascent()), text);
    painter.restore();
  }
}

}  // namespace

void paint_trial(QPainter& painter, const coding::TrialPicture& picture, const Frame& frame,
                 const RenderOptions& options) {
  const double px = 1 / frame.scale;  // one pixel in tablet units
  painter.setRenderHint(QPainter::Antialiasing);
  const double right = frame.left + frame.size.width() * px, bottom = frame.top - frame.size.height() * px;
  painter.fillRect(QRectF(frame.left, bottom, right - frame.left, frame.top - bottom), Qt::black);

  QPen air(QColor("#808080"), options.air_width * px, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(air);
  // From where the pen left the paper to where it came down again.
  const auto& strokes = picture.strokes;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (strokes[i].on_paper || strokes[i].points.empty()) continue;
    QPolygonF line = polyline(strokes[i]);
    if (i > 0 && !strokes[i - 1].points.empty())
      line.prepend(QPointF(strokes[i - 1].points.back().x, strokes[i - 1].points.back().y));
    if (i + 1 < strokes.size() && !strokes[i + 1].points.empty())
      line.append(QPointF(strokes[i + 1].points.front().x, strokes[i + 1].points.front().y));
    if (line.size() > 1) painter.drawPolyline(line);
  }

  for (const auto& s : picture.strokes) {
    if (!s.on_paper || s.points.empty()) continue;
    painter.setPen(QPen(QColor(QString::fromStdString(s.color)), options.ink_width * px, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    if (s.points.size() == 1)
      painter.drawPoint(QPointF(s.points.front().x, s.points.front().y));
    else
      painter.drawPolyline(polyline(s));
  }

  if (!picture.pauses.empty()) {
    QColor ring("#FFFFFF");
    ring.setAlphaF(0.8);
    painter.setPen(QPen(ring, 1.5 * px));
    for (const auto& p : picture.pauses) {
      const double r = pause_radius(p.seconds) * px;
      painter.drawEllipse(QPointF(p.x, p.y), r, r);
    }
  }

  if (options.units_per_mm && *options.units_per_mm > 0) paint_scale_bar(painter, frame, options, bottom);
  if (options.labels) paint_labels(painter, picture, frame, options, right, bottom);
}

QByteArray trial_svg(const coding::TrialPicture& picture, const RenderOptions& options) {
  ensure_gui_application();
  const Frame f = frame_of(picture, options);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(f.size.toSize());
  // The drawing's coordinates are the tablet's, under one transform that
  // mirrors y (so that a figure can still be measured in tablet units): the
  // view box is in the mirrored units.
  svg.setViewBox(QRectF(f.left, -f.top, f.size.width() / f.scale, f.size.height() / f.scale));
  svg.setTitle(QString::fromStdString(options.title));
  {
    QPainter painter(&svg);
    painter.scale(1, -1);
    paint_trial(painter, picture, f, options);
  }
  // The generator gives the size in millimetres at its own resolution; the
  // picture was asked for in pixels.
  const QByteArray head = "<svg width=\"";
  const int at = bytes.indexOf(head);
  const int end = at < 0 ? -1 : bytes.indexOf('\n', at);
  if (end > at)
    bytes.replace(at, end - at,
                  QString("<svg width=\"%1\" height=\"%2\"").arg(f.size.width()).arg(f.size.height()).toUtf8());
  return bytes;
}

QImage trial_image(const coding::TrialPicture& picture, const RenderOptions& options) {
  ensure_gui_application();
  const Frame f = frame_of(picture, options);
  QImage image(f.size.toSize(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.scale(f.scale, -f.scale);
  painter.translate(-f.left, -f.top);
  paint_trial(painter, picture, f, options);
  return image;
}

namespace {

// Qt's own notes are passed on, but for the one about a missing runtime
// folder, which every process started outside a desktop session gets.
void pass_on_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
}

}  // namespace

void ensure_gui_application() {
  if (QCoreApplication::instance()) return;
  qInstallMessageHandler(pass_on_messages);
  // A command-line process shows no window: the offscreen platform needs no
  // display. On Windows the system's own platform needs none either, and
  // gives the system's fonts.
#ifdef _WIN32
  static int argc = 1;
#else
  static int argc = 3;
#endif
  static char name[] = "glyphora";
  static char platform_flag[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, platform_flag, platform, nullptr};
  // Kept to the end of the process: destroying it among the static
  // destructors would outlive parts of Qt.
  static QGuiApplication* const app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace glyphora::render
