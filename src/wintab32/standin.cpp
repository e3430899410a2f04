// Stand-in for the tablet driver's Wintab library on systems that have none.
// It reports one device with fixed axes and turns the tablet events (a real
// pen under Linux or macOS) and mouse events (left button down = full
// pressure) that reach the window given to WTOpenA into queued packets in the
// context's output units, laid out so that the recorder's display shows the
// pen where it is (see Context::add). Mouse events count only over
// the widget the window names in its property "glyphora_mouse_pen_area", when
// it names one. Tests can configure the device and queue packets directly.
// Built without Qt (GLYPHORA_STANDIN_QT unset, as the Windows build of the
// tests has it), it only reports the device and hands out queued packets.

#ifdef GLYPHORA_STANDIN_QT
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QWidget>
#endif
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "recorder/wintab_params.hpp"

#ifdef _WIN32
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

using namespace glyphora::recorder::wintab;

namespace {

struct Device {
  UINT count = 1;
  LONG x_max = 15200;
  LONG y_max = 9500;
  LONG pressure_max = 32767;
  std::string name = "Glyphora stand-in tablet";
};
Device device;

struct Context;

#ifdef GLYPHORA_STANDIN_QT
// Turns a window's pen and mouse events into packets of its context.
class Listener : public QObject {
 public:
  explicit Listener(Context& ctx) : ctx_(ctx) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Qt passes an event on to a parent as a copy: the same kind, instant and
  // screen position tell it apart from a new one.
  struct Seen {
    QEvent::Type type = QEvent::None;
    unsigned long timestamp = 0;
    QPointF global;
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

  void add(QPointF pos, double pressure_fraction, bool down) {
    if (!widget || widget->width() <= 0 || widget->height() <= 0) return;
    PACKET p{};
    p.pkChanged = PK_X | PK_Y | PK_NORMAL_PRESSURE;
    p.pkSerialNumber = ++serial;
    p.pkCursor = 1;
    p.pkButtons = down ? 1 : 0;
    const double fx = std::clamp(pos.x() / widget->width(), 0.0, 1.0);
    const double fy = std::clamp(pos.y() / widget->height(), 0.0, 1.0);
    // The widget is the pen display itself: the recorder draws a sample at
    // (2000 - x, y) with y downward, so this is the position at which what is
    // written shows where it was written, upright at the default view.
    p.pkX = lc.lcOutOrgX + static_cast<LONG>((1.0 - fx) * lc.lcOutExtX);
    p.pkY = lc.lcOutOrgY + static_cast<LONG>(fy * lc.lcOutExtY);
    p.pkNormalPressure = down ? static_cast<UINT>(std::clamp(pressure_fraction, 0.0, 1.0) * device.pressure_max) : 0;
    queue.push_back(p);
  }
#endif
};

#ifdef GLYPHORA_STANDIN_QT
bool Listener::eventFilter(QObject* watched, QEvent* event) {
  // Events reach the widget under the pen, anywhere in the window, and may
  // be passed on to its parents: each is taken once.
  const QEvent::Type type = event->type();
  const bool pen = type == QEvent::TabletPress || type == QEvent::TabletMove || type == QEvent::TabletRelease;
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  if (!pen && !mouse) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || !ctx_.widget || target->window() != ctx_.widget) return false;
  auto* input = static_cast<QInputEvent*>(event);
  const QPointF global = pen ? static_cast<QTabletEvent*>(event)->globalPosF()
                             : static_cast<QMouseEvent*>(event)->screenPos();
  const Seen seen{type, input->timestamp(), global};
  if (seen == last_) return false;
  last_ = seen;
  const QPointF pos = ctx_.widget->mapFromGlobal(global.toPoint()) + (global - QPointF(global.toPoint()));
  if (pen) {
    auto* t = static_cast<QTabletEvent*>(event);
    const bool down = type != QEvent::TabletRelease && t->pressure() > 0;
    ctx_.add(pos, t->pressure(), down);
  } else {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->source() != Qt::MouseEventNotSynthesized) return false;  // already seen as a tablet event
    // The window may name the widget where the mouse writes, so that clicks
    // on its controls are not taken for writing.
    if (auto* area = qobject_cast<QWidget*>(ctx_.widget->property("glyphora_mouse_pen_area").value<QObject*>()))
      if (target != area && !area->isAncestorOf(target)) return false;
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) ctx_.button_down = true;
    if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) ctx_.button_down = false;
    ctx_.add(pos, 1.0, ctx_.button_down);
  }
  return false;
}
#endif

template <class T>
UINT copy_out(void* out, const T& value) {
  if (out) std::memcpy(out, &value, sizeof value);
  return sizeof value;
}

// Position axes as a common pen tablet gives them: 1000 lines per
// centimetre (the default 15200 by 9500 lines is 152 by 95 mm). Pressure
// levels have no length.
AXIS position_axis(LONG max) { return AXIS{0, max, 2, 1000u << 16}; }
AXIS axis(LONG max) { return AXIS{0, max, 0, 0}; }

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
      default: break;
    }
  }
  return 0;
}

STANDIN_EXPORT HCTX GLYPHORA_WINAPI WTOpenA(HWND window, LOGCONTEXTA* lc, BOOL) {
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
  auto* out = static_cast<PACKET*>(buffer);
  int n = 0;
  while (n < max_packets && !ctx->queue.empty()) {
    out[n++] = ctx->queue.front();
    ctx->queue.pop_front();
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
