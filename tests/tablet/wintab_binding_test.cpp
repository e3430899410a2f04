// The tablet binding without Qt, against the stand-in library (on Windows
// the stand-in wintab32.dll beside the test, loaded as a driver's would be):
// the device, the context's extents as the recorder sets them, and packets
// read back exactly.

#include "tablet/wintab.hpp"

#include "support/standin_hooks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>


namespace wt = glyphora::tablet::wintab;

namespace {

// The stand-in's test hooks, from the library the binding loaded.
template <class F>
F hook(const char* name) {
  const F f = glyphora::testing::standin_hook<F>(name);
  EXPECT_NE(f, nullptr) << "the stand-in is not loaded";
  return f;
}

}  // namespace

TEST(WintabBinding, TheDeviceAndTheContextAsTheRecorderOpensIt) {
  hook<void (*)(wt::UINT, wt::LONG, wt::LONG)>("glyphora_standin_configure")(1, 15200, 9500);
  EXPECT_EQ(wt::getTabletInfo(), "Glyphora stand-in tablet");
  const wt::DeviceInfo device = wt::describe_device();
  EXPECT_EQ(device.x.axMax, 15200);
  EXPECT_EQ(device.y.axMax, 9500);
  EXPECT_EQ(device.pressure.axMax, 32767);
  EXPECT_TRUE(device.time_stamps);
  EXPECT_FALSE(device.orientation);
  const wt::HCTX context = wt::OpenTabletContexts(nullptr);
  ASSERT_NE(context, nullptr);
  wt::LONG ext_x = 0, ext_y = 0;
  hook<void (*)(wt::HCTX, wt::LONG*, wt::LONG*)>("glyphora_standin_extents")(context, &ext_x, &ext_y);
  // One output unit is one line of the tablet.
  EXPECT_EQ(ext_x, 15200);
  EXPECT_EQ(ext_y, 9500);
  EXPECT_EQ(wt::context_packet_data(context), wt::PACKETDATA);
  wt::CloseTabletContext(context);
}

// Every waiting packet in one call, whatever the queue's length, read back
// exactly in the layout the context asked for: with and without the
// orientation, with and without time stamps.
TEST(WintabBinding, PacketsAreReadBackExactlyAndTheQueueDrained) {
  using Configure = const char* (*)(const char*);
  const struct {
    const char* device;
    bool orientation, time;
  } cases[] = {{"", false, true}, {"orientation=1", true, true}, {"time_stamps=0,orientation=1", true, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(hook<Configure>("glyphora_standin_configure_device")(c.device), nullptr);
    const wt::HCTX context = wt::OpenTabletContexts(nullptr);
    ASSERT_NE(context, nullptr) << c.device;
    EXPECT_EQ((wt::context_packet_data(context) & wt::PK_ORIENTATION) != 0, c.orientation) << c.device;
    EXPECT_EQ((wt::context_packet_data(context) & wt::PK_TIME) != 0, c.time) << c.device;
    EXPECT_TRUE(wt::GetPackets(context).empty());
    std::vector<wt::PACKET> sent;
    for (wt::UINT i = 0; i < 300; ++i)
      sent.push_back({1000 + i, wt::PK_X | wt::PK_Y, i + 1, 1, i % 2, static_cast<wt::LONG>(10 * i),
                      static_cast<wt::LONG>(1999 - i), 32767 - i, {static_cast<int>(i), 450, 0}});
    hook<void (*)(wt::HCTX, const wt::PACKET*, int)>("glyphora_standin_queue")(context, sent.data(),
                                                                                 static_cast<int>(sent.size()));
    const auto got = wt::GetPackets(context);
    ASSERT_EQ(got.size(), sent.size()) << c.device;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      wt::PACKET want = sent[i];
      if (!c.time) want.pkTime = 0;
      if (!c.orientation) want.pkOrientation = {};
      EXPECT_EQ(std::memcmp(&got[i], &want, sizeof(wt::PACKET)), 0) << c.device << " packet " << i;
    }
    EXPECT_TRUE(wt::GetPackets(context).empty());
    wt::CloseTabletContext(context);
  }
  hook<Configure>("glyphora_standin_configure_device")("");
}

// The stand-in's device from a configuration text, and what it refuses.
TEST(WintabBinding, TheStandInDeviceIsConfiguredOrRefusedWithAReason) {
  using Configure = const char* (*)(const char*);
  auto configure = hook<Configure>("glyphora_standin_configure_device");
  ASSERT_EQ(configure("width_mm=152,height_mm=95,lines_per_mm=100,pressure_levels=2048,orientation=1"), nullptr);
  wt::DeviceInfo d = wt::describe_device();
  EXPECT_EQ(d.x.axMax, 15200);
  EXPECT_EQ(d.y.axMax, 9500);
  EXPECT_EQ(d.pressure.axMax, 2047);
  ASSERT_TRUE(d.orientation);
  EXPECT_EQ((*d.orientation)[0].axMax, 3599);
  ASSERT_EQ(configure("width_mm=447,lines_per_mm=100,time_stamps=0"), nullptr);
  d = wt::describe_device();
  EXPECT_EQ(d.x.axMax, 44700);
  EXPECT_FALSE(d.time_stamps);
  const std::pair<const char*, const char*> refused[] = {
      {"colour=red", "unknown key \"colour\""},
      {"lines_per_mm=abc", "\"lines_per_mm=abc\": lines_per_mm should be"},
      {"pressure_levels=1.5", "pressure_levels should be a whole number"},
      {"orientation=2", "orientation should be 0 or 1"},
      {"width_mm=-3", "width_mm should be a length"},
  };
  for (const auto& [settings, why] : refused) {
    const char* problem = configure(settings);
    ASSERT_NE(problem, nullptr) << settings;
    EXPECT_NE(std::string(problem).find(why), std::string::npos) << problem;
  }
  configure("");
}

// Run a second time with GLYPHORA_STANDIN_DEVICE set to a key the stand-in
// does not know: the binding refuses to start, saying why.
TEST(WintabBinding, ABadDeviceFromTheEnvironmentRefusesToStart) {
  const char* settings = std::getenv("GLYPHORA_STANDIN_DEVICE");
  if (!settings || !*settings) GTEST_SKIP() << "runs with GLYPHORA_STANDIN_DEVICE set";
  try {
    wt::load_library();
    FAIL() << "the binding loaded a refused device";
  } catch (const wt::DeviceRefused& e) {
    EXPECT_NE(std::string(e.what()).find("GLYPHORA_STANDIN_DEVICE: unknown key \"colour\""), std::string::npos)
        << e.what();
  }
}
