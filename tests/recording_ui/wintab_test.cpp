// The tablet layer through the stand-in library, from a real Qt window.

#include "tablet/wintab.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "common/diagnostics.hpp"
#include "support/standin_hooks.hpp"

namespace wt = glyphora::tablet::wintab;

namespace {

// The stand-in's test hooks.
template <class F>
F hook(const char* name) {
  return glyphora::testing::standin_hook<F>(name);
}

void configure(wt::UINT devices, wt::LONG x, wt::LONG y) {
  wt::load_library();
  hook<void (*)(wt::UINT, wt::LONG, wt::LONG)>("glyphora_standin_configure")(devices, x, y);
}

std::pair<wt::LONG, wt::LONG> extents(wt::HCTX ctx) {
  wt::LONG x = 0, y = 0;
  hook<void (*)(wt::HCTX, wt::LONG*, wt::LONG*)>("glyphora_standin_extents")(ctx, &x, &y);
  return {x, y};
}

}  // namespace

TEST(Wintab, OutputUnitsAreTheTabletsLines) {
  const std::pair<wt::LONG, wt::LONG> cases[] = {{10000, 6250}, {6250, 10000}, {44700, 28000}};
  for (const auto& [x, y] : cases) {
    configure(1, x, y);
    wt::HCTX ctx = wt::OpenTabletContexts(nullptr);
    EXPECT_EQ(extents(ctx), std::make_pair(x, y));
    wt::CloseTabletContext(ctx);
  }
}

TEST(Wintab, DeviceNameOrNoDevice) {
  glyphora::diag::Capture out;
  configure(1, 10000, 6250);
  EXPECT_EQ(wt::getTabletInfo(), "Glyphora stand-in tablet");
  configure(0, 10000, 6250);
  EXPECT_EQ(wt::getTabletInfo(), std::nullopt);
  EXPECT_EQ(out.text(), "Wintab: Found 1 connected devices\nWintab: Found 0 connected devices\n");
  configure(1, 10000, 6250);
}

namespace {

using Seen = std::tuple<int, int, unsigned>;  // x, y, pressure

std::vector<Seen> seen(const std::vector<wt::PACKET>& packets) {
  std::vector<Seen> out;
  for (const auto& p : packets) out.emplace_back(p.pkX, p.pkY, p.pkNormalPressure);
  return out;
}

// A mouse event with its own time stamp, as the window system gives it.
void send_mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                unsigned long ms) {
  QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, Qt::NoModifier);
  e.setTimestamp(ms);
  QApplication::sendEvent(&w, &e);
}

}  // namespace

TEST(Wintab, MouseEventsOfTheWindowBecomePacketsInLinesWithTheirTimes) {
  configure(1, 10000, 5000);
  QWidget window;
  window.resize(400, 200);
  window.show();
  const wt::HCTX context = wt::OpenTabletContexts(reinterpret_cast<wt::HWND>(window.winId()));
  send_mouse(window, QEvent::MouseMove, {100, 150}, Qt::NoButton, Qt::NoButton, 5000);
  send_mouse(window, QEvent::MouseButtonPress, {200, 50}, Qt::LeftButton, Qt::LeftButton, 5008);
  send_mouse(window, QEvent::MouseButtonRelease, {300, 100}, Qt::LeftButton, Qt::NoButton, 5021);
  const auto packets = wt::GetPackets(context);
  // Pressed at the middle, a quarter from the top: the display, which draws
  // (width - x, y) downward, shows it there.
  EXPECT_EQ(seen(packets), (std::vector<Seen>{{7500, 3750, 0u}, {5000, 1250, 32767u}, {2500, 2500, 0u}}));
  std::vector<wt::DWORD> times;
  for (const auto& p : packets) times.push_back(p.pkTime);
  EXPECT_EQ(times, (std::vector<wt::DWORD>{5000, 5008, 5021}));
  wt::CloseTabletContext(context);
}

// After a modal box, Qt drops a press that comes while the box is closing
// and hands the moves that follow, the button held, to the window alone
// (seen under X with the recorder's reset question): they are the stroke.
TEST(Wintab, MovesWithTheButtonHeldThatOnlyTheWindowSeesAreOnPaper) {
  configure(1, 10000, 5000);
  QWidget window;
  window.resize(400, 200);
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  const wt::HCTX context = wt::OpenTabletContexts(reinterpret_cast<wt::HWND>(window.winId()));
  // The window passes nothing on to its widgets.
  struct Swallow : QObject {
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::MouseMove; }
  } swallow;
  window.windowHandle()->installEventFilter(&swallow);
  for (const auto& [x, ms] : {std::pair{200, 100ul}, {240, 108ul}}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 100), QPointF(window.mapToGlobal(QPoint(x, 100))), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    e.setTimestamp(ms);
    QApplication::sendEvent(window.windowHandle(), &e);
  }
  window.windowHandle()->removeEventFilter(&swallow);
  send_mouse(window, QEvent::MouseButtonRelease, {240, 100}, Qt::LeftButton, Qt::NoButton, 116);
  EXPECT_EQ(seen(wt::GetPackets(context)),
            (std::vector<Seen>{{5000, 2500, 32767u}, {4000, 2500, 32767u}, {4000, 2500, 0u}}));
  wt::CloseTabletContext(context);
}

// A pen's events carry its pressure, tilt and time into the packet.
TEST(Wintab, PenEventsGivePressureOrientationAndTime) {
  using Configure = const char* (*)(const char*);
  wt::load_library();
  ASSERT_EQ(hook<Configure>("glyphora_standin_configure_device")("width_mm=100,height_mm=50,pressure_levels=2048,"
                                                                 "orientation=1"),
            nullptr);
  QWidget window;
  window.resize(400, 200);
  window.show();
  const wt::HCTX context = wt::OpenTabletContexts(reinterpret_cast<wt::HWND>(window.winId()));
  ASSERT_NE(context, nullptr);
#if !QT_CONFIG(tabletevent)
  wt::CloseTabletContext(context);
  hook<Configure>("glyphora_standin_configure_device")("");
  GTEST_SKIP() << "this Qt has no tablet events (the Windows build reads the pen through the driver)";
#else
  QTabletEvent e(QEvent::TabletPress, QPointF(100, 100), QPointF(window.mapToGlobal(QPoint(100, 100))),
                 QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 30, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                 Qt::LeftButton);
  e.setTimestamp(777);
  QApplication::sendEvent(&window, &e);
  const auto packets = wt::GetPackets(context);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(seen(packets), (std::vector<Seen>{{7500, 2500, 1024u}}));
  EXPECT_EQ(packets[0].pkTime, 777u);
  // Leaning 30 degrees along y: 60 degrees above the surface.
  EXPECT_EQ(packets[0].pkOrientation.orAltitude, 600);
  EXPECT_EQ(packets[0].pkOrientation.orAzimuth, 0);
  wt::CloseTabletContext(context);
  hook<Configure>("glyphora_standin_configure_device")("");
#endif
}

TEST(Wintab, EventsOfAChildWidgetBecomeOnePacketEachInWindowCoordinates) {
  configure(1, 10000, 5000);
  QWidget window;
  window.resize(400, 200);
  QWidget child(&window);  // takes no mouse event: each is passed on to the window as well
  child.setGeometry(200, 100, 200, 100);
  window.show();
  const wt::HCTX context = wt::OpenTabletContexts(reinterpret_cast<wt::HWND>(window.winId()));
  QTest::mousePress(&child, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  QTest::mouseRelease(&child, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
  EXPECT_EQ(seen(wt::GetPackets(context)), (std::vector<Seen>{{4975, 2525, 32767u}, {2500, 3750, 0u}}));
  wt::CloseTabletContext(context);
}
