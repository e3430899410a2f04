// The tablet layer through the stand-in library, from a real Qt window.

#include "recorder/wintab.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "common/diagnostics.hpp"

namespace wt = glyphora::recorder::wintab;

namespace {

// The stand-in's test hooks.
template <class F>
F hook(const char* name) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so a hook always
  // acts on the copy the tablet layer talks to and never loads one of its own.
  void* lib = dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << "the stand-in is not loaded";
  // dlsym returns an untyped address: F must match the hook's real signature exactly, as nothing
  // checks it.
  return reinterpret_cast<F>(dlsym(lib, name));
}

// Loading comes first because hook() finds only a library that is already loaded.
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

TEST(Wintab, OutputExtentsKeepTheTabletsProportions) {
  // The output width stays 2000 and the height follows the device: 2000 * 6250 / 10000 = 1250,
  // 2000 * 10000 / 6250 = 3200, and 2000 * 2 / 3 = 1333.3, kept as 1333.
  const std::tuple<wt::LONG, wt::LONG, wt::LONG> cases[] = {{10000, 6250, 1250}, {6250, 10000, 3200}, {3, 2, 1333}};
  for (const auto& [x, y, out_y] : cases) {
    configure(1, x, y);
    wt::HCTX ctx = wt::OpenTabletContexts(nullptr);
    EXPECT_EQ(extents(ctx), std::make_pair(wt::LONG{2000}, out_y));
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
  // The setting lives in the loaded library and outlasts this test, so a device is put back for
  // whatever runs next in the process.
  configure(1, 10000, 6250);
}

TEST(Wintab, PacketsComeInBatchesOfAtMostAHundred) {
  configure(1, 10000, 6250);
  const wt::HCTX context = wt::OpenTabletContexts(nullptr);
  std::vector<wt::PACKET> packets(150);
  // Serial numbers start at 1, so that 0 can mark an unused slot.
  for (int i = 0; i < 150; ++i) packets[static_cast<std::size_t>(i)] = {0, static_cast<wt::DWORD>(i + 1), 1, 0, i, 2 * i, 100};
  hook<void (*)(wt::HCTX, const wt::PACKET*, int)>("glyphora_standin_queue")(context, packets.data(), 150);
  const auto first = wt::GetPackets(context);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[99].pkX, 99);
  const auto second = wt::GetPackets(context);
  ASSERT_TRUE(second);
  // Slot 49 of the second batch is packet 100 + 49 = 149 counted from 0, whose serial is 150; the
  // 50 slots after it must be blank, not left over from the first batch.
  EXPECT_EQ((*second)[49].pkSerialNumber, 150u);
  for (std::size_t i = 50; i < 100; ++i) EXPECT_EQ((*second)[i].pkSerialNumber, 0u);
  EXPECT_FALSE(wt::GetPackets(context));
  wt::CloseTabletContext(context);
}

TEST(Wintab, MouseEventsOfTheWindowBecomePackets) {
  // A 2:1 device gives 2000 by 1000 units over a 400 by 200 window: 5 units per pixel on both
  // axes.
  configure(1, 10000, 5000);
  QWidget window;
  window.resize(400, 200);
  window.show();
  const wt::HCTX context = wt::OpenTabletContexts(reinterpret_cast<wt::HWND>(window.winId()));
  QTest::mouseMove(&window, QPoint(100, 150));
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
  const auto packets = wt::GetPackets(context);
  ASSERT_TRUE(packets);
  std::vector<std::tuple<int, int, unsigned>> seen;
  // A batch has a fixed number of slots, so the unused ones are skipped by their zero serial.
  for (const auto& p : *packets)
    if (p.pkSerialNumber) seen.emplace_back(p.pkX, p.pkY, p.pkNormalPressure);
  // Only a minimum is asked for, and the press is searched for by value, because the move before
  // it may add a packet.
  ASSERT_GE(seen.size(), 2u);
  // Pressed at the middle, a quarter from the top: the display, which draws
  // (2000 - x, y) downward, shows it there.
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_tuple(1000, 250, 32767u)), seen.end());
  EXPECT_EQ(std::get<2>(seen.back()), 0u);  // released
  wt::CloseTabletContext(context);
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
  const auto packets = wt::GetPackets(context);
  ASSERT_TRUE(packets);
  std::vector<std::tuple<int, int, unsigned>> seen;
  for (const auto& p : *packets)
    if (p.pkSerialNumber) seen.emplace_back(p.pkX, p.pkY, p.pkNormalPressure);
  // Child (1, 1) is window (201, 101), giving 2000 - 1005 = 995 and 505; child (100, 50) is window
  // (300, 150), giving 500 and 750. Comparing the whole list also shows that the passed-on copies
  // add no packets.
  EXPECT_EQ(seen, (std::vector<std::tuple<int, int, unsigned>>{{995, 505, 32767u}, {500, 750, 0u}}));
  wt::CloseTabletContext(context);
}
