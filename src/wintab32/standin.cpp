// Stand-in for the tablet driver's Wintab library on systems that have none.
// It reports one device and turns the tablet events (a real pen under Linux
// or macOS: position, pressure, tilt) and mouse events (left button held =
// full pressure) that reach the window given to WTOpenA into queued packets
// in the context's output units, each stamped with its event's time, laid
// out so that the recorder's display shows the pen where it is (see
// Context::add). Mouse events count only over the widget the window names
// in its property "glyphora_mouse_pen_area", when it names one, and the
// tablet lies under that widget: its width is the tablet's width.
//
// The device is 152 by 95 mm at 100 lines a millimetre with 32,768 pressure
// levels, time stamps and no orientation, unless GLYPHORA_STANDIN_DEVICE
// says otherwise for the whole run ("width_mm=152,height_mm=95,
// lines_per_mm=100,pressure_levels=2048,orientation=1,time_stamps=1,
// devices=1"; the README gives the keys). A key it does not know or a bad
// value is refused: glyphora_standin_problem() says why, and the recorder
// will not start. Tests can also configure the device and queue packets
// directly. Built without Qt (GLYPHORA_STANDIN_QT unset, as the Windows
// build of the tests has it), it only reports the device and hands out
// queued packets.

#ifdef GLYPHORA_STANDIN_QT
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QWidget>
#include <QWindow>
#endif
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "tablet/wintab_params.hpp"

#ifdef _WIN32
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

using namespace glyphora::tablet::wintab;

namespace {

struct Device {
  UINT count = 1;
  LONG x_max = 15200;
  LONG y_max = 9500;
  LONG pressure_max = 32767;
  double lines_per_cm = 1000;
  bool orientation = false;
  bool time_stamps = true;
  std::string name = "Glyphora stand-in tablet";
};

// A number of the configuration, or nothing when `text` is not one.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The device a configuration text describes; `problem` says what is wrong
// with it (the device is then the default one).
Device configured(const std::string& settings, std::string& problem) {
  Device d;
  double width_mm = 152, height_mm = 95, lines_per_mm = 100, levels = 32768;
  std::size_t start = 0;
  while (start <= settings.size() && !settings.empty()) {
    std::size_t end = settings.find(',', start);
    if (end == std::string::npos) end = settings.size();
    const std::string item = settings.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq), text = eq == std::string::npos ? "" : item.substr(eq + 1);
    const auto v = number(text);
    auto bad = [&](const char* wanted) {
      problem = "GLYPHORA_STANDIN_DEVICE: \"" + item + "\": " + key + " should be " + wanted;
    };
    auto flag = [&](bool& out) {
      if (v && (*v == 0 || *v == 1)) out = *v == 1;
      else bad("0 or 1");
    };
    if (key == "width_mm" || key == "height_mm") {
      if (v && *v > 0 && *v <= 2000) (key == "width_mm" ? width_mm : height_mm) = *v;
      else bad("a length in millimetres above 0, at most 2000");
    } else if (key == "lines_per_mm") {
      if (v && *v > 0 && *v <= 1000) lines_per_mm = *v;
      else bad("a number of lines above 0, at most 1000");
    } else if (key == "pressure_levels") {
      if (v && *v >= 2 && *v <= 1048576 && *v == std::floor(*v)) levels = *v;
      else bad("a whole number from 2 to 1048576");
    } else if (key == "orientation") {
      flag(d.orientation);
    } else if (key == "time_stamps") {
      flag(d.time_stamps);
    } else if (key == "devices") {
      bool one = true;
      flag(one);
      d.count = one ? 1 : 0;
    } else {
      problem = "GLYPHORA_STANDIN_DEVICE: unknown key \"" + key +
                "\" (known: width_mm, height_mm, lines_per_mm, pressure_levels, orientation, time_stamps, devices)";
    }
    if (!problem.empty()) return Device{};
    if (end == settings.size()) break;
  }
  if (width_mm * lines_per_mm > 2e9 || height_mm * lines_per_mm > 2e9) {
    problem = "GLYPHORA_STANDIN_DEVICE: the tablet has more lines than a packet can hold";
    return Device{};
  }
  d.x_max = static_cast<LONG>(std::lround(width_mm * lines_per_mm));
  d.y_max = static_cast<LONG>(std::lround(height_mm * lines_per_mm));
  d.lines_per_cm = lines_per_mm * 10;
  d.pressure_max = static_cast<LONG>(levels - 1);
  return d;
}

std::string problem_text;

Device from_environment() {
  const char* settings = std::getenv("GLYPHORA_STANDIN_DEVICE");
  return configured(settings ? settings : "", problem_text);
}

Device device = from_environment();

struct Context;

#ifdef GLYPHORA_STANDIN_QT
// Turns a window's pen and mouse events into packets of its context.
class Listener : public QObject {
 public:
  explicit Listener(Context& ctx) : ctx_(ctx) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Qt passes an event on to a parent as a copy: the same kind, instant and
  // screen position tell it apart from a new one. The copy's position is
  // rounded to the pixel, so positions compare by their pixel (the first,
  // finer one is the one taken).
  struct Seen {
    QEvent::Type type = QEvent::None;
    unsigned long timestamp = 0;
    QPoint global;
    bool operator==(const Seen& o) const { return type == o.type && timestamp == o.timestamp && global == o.global; }
  };
  Context& ctx_;
  Seen last_;
};

#endif

struct Context {
  LOGCONTEXTA lc{};
  std::deque<PACKET> queue;
#ifdef GLYPHORA_STANDIN_QT
  QPointer<QWidget> widget;
  std::unique_ptr<Listener> listener;
  DWORD serial = 0;
  bool button_down = false;

  // `tilt`: the pen's lean in degrees towards the right and towards the
  // user, when a pen reports it.
  // The surface the tablet lies under: the widget the window names as its
  // pen area, else the whole window.
  QWidget* surface() const {
    if (!widget) return nullptr;
    if (auto* area = qobject_cast<QWidget*>(widget->property("glyphora_mouse_pen_area").value<QObject*>())) return area;
    return widget;
  }

  // `pos`: on the surface, in pixels.
  void add(QPointF pos, double pressure_fraction, bool down, unsigned long time_ms,
           std::optional<QPointF> tilt = std::nullopt) {
    QWidget* on = surface();
    if (!on || on->width() <= 0 || on->height() <= 0) return;
    PACKET p{};
    p.pkTime = static_cast<DWORD>(time_ms);
    p.pkChanged = PK_X | PK_Y | PK_NORMAL_PRESSURE;
    p.pkSerialNumber = ++serial;
    p.pkCursor = 1;
    p.pkButtons = down ? 1 : 0;
    // The surface's width is the tablet's width, and a pixel is as long up
    // as across (what is written keeps its shape), the tablet's edge
    // bounding it. The recorder draws a sample at (width - x, y) with y
    // downward, so this is the position at which what is written shows
    // where it was written, upright at the default view.
    const double per_px = static_cast<double>(lc.lcOutExtX) / on->width();
    const double fx = std::clamp(pos.x() / on->width(), 0.0, 1.0);
    const double down_lines = std::clamp(pos.y() * per_px, 0.0, static_cast<double>(lc.lcOutExtY));
    p.pkX = lc.lcOutOrgX + static_cast<LONG>((1.0 - fx) * lc.lcOutExtX);
    p.pkY = lc.lcOutOrgY + static_cast<LONG>(down_lines);
    p.pkNormalPressure =
        down ? static_cast<UINT>(std::lround(std::clamp(pressure_fraction, 0.0, 1.0) * device.pressure_max)) : 0;
    // Orientation in tenths of a degree: the azimuth clockwise from the y
    // axis of the packets (x mirrored, as positions are), the altitude up
    // from the surface; upright without tilt.
    double ux = 0, uy = 0;
    if (tilt) {
      ux = -std::tan(tilt->x() * std::numbers::pi / 180);
      uy = std::tan(tilt->y() * std::numbers::pi / 180);
    }
    const double lean = std::hypot(ux, uy);
    double azimuth = lean > 0 ? std::atan2(ux, uy) * 180 / std::numbers::pi : 0;
    if (azimuth < 0) azimuth += 360;
    p.pkOrientation.orAzimuth = static_cast<int>(std::lround(azimuth * 10)) % 3600;
    p.pkOrientation.orAltitude = static_cast<int>(std::lround(std::atan2(1.0, lean) * 180 / std::numbers::pi * 10));
    queue.push_back(p);
  }
#endif
};

#ifdef GLYPHORA_STANDIN_QT
bool Listener::eventFilter(QObject* watched, QEvent* event) {
  // Events reach the widget under the pen, anywhere in the window, and may
  // be passed on to its parents: each is taken once.
  const QEvent::Type type = event->type();
#if QT_CONFIG(tabletevent)
  const bool pen = type == QEvent::TabletPress || type == QEvent::TabletMove || type == QEvent::TabletRelease;
#else
  // A Qt without tablet events (the Windows build: the pen comes through the
  // driver there): the mouse only.
  const bool pen = false;
#endif
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  if ((!pen && !mouse) || !ctx_.widget) return false;
  auto* input = static_cast<QInputEvent*>(event);
#if QT_CONFIG(tabletevent)
  const QPointF global = pen ? static_cast<QTabletEvent*>(event)->globalPosF()
                             : static_cast<QMouseEvent*>(event)->screenPos();
#else
  const QPointF global = static_cast<QMouseEvent*>(event)->screenPos();
#endif
  // Events come to the window first, then to the widget under the pen.
  // Qt drops a press that arrives while a box is closing, and then hands
  // the moves that follow with the button held to the window only: taken
  // there, the stroke is kept whole.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target && watched == static_cast<QObject*>(ctx_.widget->windowHandle())) {
    target = ctx_.widget->childAt(ctx_.widget->mapFromGlobal(global.toPoint()));
    if (!target) target = ctx_.widget;
  }
  if (!target || target->window() != ctx_.widget) return false;
  const Seen seen{type, input->timestamp(), global.toPoint()};
  if (seen == last_) return false;
  last_ = seen;
  const QPointF pos =
      ctx_.surface()->mapFromGlobal(global.toPoint()) + (global - QPointF(global.toPoint()));
  if (pen) {
#if QT_CONFIG(tabletevent)
    auto* t = static_cast<QTabletEvent*>(event);
    const bool down = type != QEvent::TabletRelease && t->pressure() > 0;
    ctx_.add(pos, t->pressure(), down, input->timestamp(), QPointF(t->xTilt(), t->yTilt()));
#endif
  } else {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->source() != Qt::MouseEventNotSynthesized) return false;  // already seen as a tablet event
    // The window may name the widget where the mouse writes, so that clicks
    // on its controls are not taken for writing.
    if (auto* area = qobject_cast<QWidget*>(ctx_.widget->property("glyphora_mouse_pen_area").value<QObject*>()))
      if (target != area && !area->isAncestorOf(target)) return false;
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) ctx_.button_down = true;
    if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) ctx_.button_down = false;
    // The button held, as the event itself gives it, counts too: a press
    // that went to a box closing at that moment must not cost the stroke
    // that follows.
    const bool held = type != QEvent::MouseButtonRelease && (m->buttons() & Qt::LeftButton);
    ctx_.add(pos, 1.0, ctx_.button_down || held, input->timestamp());
  }
  return false;
}
#endif

template <class T>
UINT copy_out(void* out, const T& value) {
  if (out) std::memcpy(out, &value, sizeof value);
  return sizeof value;
}

// Position axes in lines per centimetre (the default 15200 by 9500 lines at
// 1000 lines a centimetre is 152 by 95 mm). Pressure levels have no length;
// orientation is in tenths of a degree.
AXIS position_axis(LONG max) {
  return AXIS{0, max, TU_CENTIMETERS, static_cast<FIX32>(std::lround(device.lines_per_cm * 65536.0))};
}
AXIS axis(LONG max) { return AXIS{0, max, 0, 0}; }
AXIS circle_axis(LONG min, LONG max) { return AXIS{min, max, TU_CIRCLE, 3600u << 16}; }

WTPKT device_packet_data() {
  WTPKT data = PACKETDATA;
  if (!device.time_stamps) data &= ~PK_TIME;
  if (device.orientation) data |= PK_ORIENTATION;
  return data;
}

LOGCONTEXTA default_context() {
  LOGCONTEXTA lc{};
  std::strncpy(lc.lcName, "Glyphora stand-in context", LCNAMELEN - 1);
  lc.lcPktData = PACKETDATA;
  lc.lcMoveMask = PACKETDATA;
  lc.lcBtnDnMask = 1;
  lc.lcInExtX = device.x_max;
  lc.lcInExtY = device.y_max;
  lc.lcOutExtX = device.x_max;
  lc.lcOutExtY = device.y_max;
  return lc;
}

}  // namespace

extern "C" {

STANDIN_EXPORT UINT GLYPHORA_WINAPI WTInfoA(UINT category, UINT index, void* out) {
  if (category == WTI_INTERFACE && index == IFC_NDEVICES) return copy_out(out, device.count);
  if (category == WTI_DEFCONTEXT) return copy_out(out, default_context());
  if (category == WTI_DEVICES && device.count > 0) {
    switch (index) {
      case DVC_NAME: {
        const UINT size = static_cast<UINT>(device.name.size() + 1);
        if (out) std::memcpy(out, device.name.c_str(), size);
        return size;
      }
      case DVC_X: return copy_out(out, position_axis(device.x_max));
      case DVC_Y: return copy_out(out, position_axis(device.y_max));
      case DVC_NPRESSURE: return copy_out(out, axis(device.pressure_max));
      case DVC_TPRESSURE: return copy_out(out, axis(0));
      case DVC_PKTDATA: return copy_out(out, device_packet_data());
      case DVC_ORIENTATION:
        if (!device.orientation) return 0;
        return copy_out(out, std::array<AXIS, 3>{circle_axis(0, 3599), circle_axis(0, 900), circle_axis(0, 3599)});
      default: break;
    }
  }
  return 0;
}

// The interface's own window handle (Windows' headers, which Qt includes
// there, have another type of that name).
STANDIN_EXPORT HCTX GLYPHORA_WINAPI WTOpenA(glyphora::tablet::wintab::HWND window, LOGCONTEXTA* lc, BOOL) {
  // As a driver does, a context that asks for a field the device lacks is
  // refused.
  if (lc && (lc->lcPktData & ~device_packet_data()) != 0) return nullptr;
  auto* ctx = new Context;
  if (lc) ctx->lc = *lc;
#ifndef GLYPHORA_STANDIN_QT
  (void)window;
#else
  if (window && QApplication::instance()) {
    ctx->widget = QWidget::find(reinterpret_cast<WId>(window));
    if (ctx->widget) {
      ctx->listener = std::make_unique<Listener>(*ctx);
      ctx->widget->setMouseTracking(true);
      QApplication::instance()->installEventFilter(ctx->listener.get());
    }
  }
#endif
  return ctx;
}

STANDIN_EXPORT int GLYPHORA_WINAPI WTPacketsGet(HCTX handle, int max_packets, void* buffer) {
  auto* ctx = static_cast<Context*>(handle);
  if (!ctx || !buffer) return 0;
  // Each packet holds the fields the context asked for, in the record's
  // order; the layout without orientation is the record less its end.
  auto* out = static_cast<unsigned char*>(buffer);
  const std::size_t size = packet_size(ctx->lc.lcPktData);
  int n = 0;
  while (n < max_packets && !ctx->queue.empty()) {
    PACKET p = ctx->queue.front();
    ctx->queue.pop_front();
    if (!(ctx->lc.lcPktData & PK_TIME)) p.pkTime = 0;
    std::memcpy(out + static_cast<std::size_t>(n++) * size, &p, size);
  }
  return n;
}

STANDIN_EXPORT BOOL GLYPHORA_WINAPI WTClose(HCTX handle) {
  auto* ctx = static_cast<Context*>(handle);
  if (!ctx) return 0;
#ifdef GLYPHORA_STANDIN_QT
  if (ctx->listener && QApplication::instance()) QApplication::instance()->removeEventFilter(ctx->listener.get());
#endif
  delete ctx;
  return 1;
}

// --- for tests --------------------------------------------------------------------

STANDIN_EXPORT void glyphora_standin_configure(UINT devices, LONG x_max, LONG y_max) {
  device.count = devices;
  device.x_max = x_max;
  device.y_max = y_max;
}

// The device from a configuration text as GLYPHORA_STANDIN_DEVICE takes
// it; returns why it is refused, or null (the device then changed).
STANDIN_EXPORT const char* glyphora_standin_configure_device(const char* settings) {
  static std::string problem;
  problem.clear();
  Device d = configured(settings ? settings : "", problem);
  if (!problem.empty()) return problem.c_str();
  device = d;
  return nullptr;
}

// Why the device from the environment is refused, or null.
STANDIN_EXPORT const char* glyphora_standin_problem() { return problem_text.empty() ? nullptr : problem_text.c_str(); }

STANDIN_EXPORT void glyphora_standin_queue(HCTX handle, const PACKET* packets, int n) {
  auto* ctx = static_cast<Context*>(handle);
  if (!ctx) return;
  for (int i = 0; i < n; ++i) ctx->queue.push_back(packets[i]);
}

// The output extents that the context was opened with.
STANDIN_EXPORT void glyphora_standin_extents(HCTX handle, LONG* x, LONG* y) {
  auto* ctx = static_cast<Context*>(handle);
  *x = ctx ? ctx->lc.lcOutExtX : 0;
  *y = ctx ? ctx->lc.lcOutExtY : 0;
}

}  // extern "C"
