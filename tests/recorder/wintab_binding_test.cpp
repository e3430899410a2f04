// The tablet binding without Qt, against the stand-in library (on Windows
// the stand-in wintab32.dll beside the test, loaded as a driver's would be):
// the device, the context's extents as the recorder sets them, and packets
// read back exactly.

#include "recorder/wintab.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace wt = glyphora::recorder::wintab;

namespace {

// The stand-in's test hooks, from the library the binding loaded.
template <class F>
F hook(const char* name) {
  wt::load_library();
#ifdef _WIN32
  HMODULE lib = GetModuleHandleW(L"wintab32.dll");
  EXPECT_NE(lib, nullptr) << "the stand-in is not loaded";
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
#else
  void* lib = dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << "the stand-in is not loaded";
  return reinterpret_cast<F>(dlsym(lib, name));
#endif
}

}  // namespace

TEST(WintabBinding, TheDeviceAndTheContextAsTheRecorderOpensIt) {
  hook<void (*)(wt::UINT, wt::LONG, wt::LONG)>("glyphora_standin_configure")(1, 15200, 9500);
  EXPECT_EQ(wt::getTabletInfo(), "Glyphora stand-in tablet");
  wt::AXIS x{}, y{};
  wt::getTabletAxisInfo(x, y);
  EXPECT_EQ(x.axMax, 15200);
  EXPECT_EQ(y.axMax, 9500);
  const wt::HCTX context = wt::OpenTabletContexts(nullptr);
  ASSERT_NE(context, nullptr);
  wt::LONG ext_x = 0, ext_y = 0;
  hook<void (*)(wt::HCTX, wt::LONG*, wt::LONG*)>("glyphora_standin_extents")(context, &ext_x, &ext_y);
  // 2000 wide, the tablet's proportions kept: 2000 * 9500 / 15200.
  EXPECT_EQ(ext_x, 2000);
  EXPECT_EQ(ext_y, 1250);
  wt::CloseTabletContext(context);
}

TEST(WintabBinding, PacketsAreReadBackExactly) {
  hook<void (*)(wt::UINT, wt::LONG, wt::LONG)>("glyphora_standin_configure")(1, 15200, 9500);
  const wt::HCTX context = wt::OpenTabletContexts(nullptr);
  EXPECT_EQ(wt::GetPackets(context), std::nullopt);
  std::vector<wt::PACKET> sent;
  for (wt::UINT i = 0; i < 130; ++i)
    sent.push_back({wt::PK_X | wt::PK_Y, i + 1, 1, i % 2, static_cast<wt::LONG>(10 * i), static_cast<wt::LONG>(1999 - i),
                    32767 - i});
  hook<void (*)(wt::HCTX, const wt::PACKET*, int)>("glyphora_standin_queue")(context, sent.data(),
                                                                               static_cast<int>(sent.size()));
  // At most a hundred a call, in order; the slots after the last are zero.
  const auto first = wt::GetPackets(context);
  const auto second = wt::GetPackets(context);
  ASSERT_TRUE(first && second);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(std::memcmp(&(*first)[i], &sent[i], sizeof(wt::PACKET)), 0) << i;
  for (std::size_t i = 0; i < 30; ++i)
    EXPECT_EQ(std::memcmp(&(*second)[i], &sent[100 + i], sizeof(wt::PACKET)), 0) << i;
  EXPECT_EQ((*second)[30].pkSerialNumber, 0u);
  EXPECT_EQ(wt::GetPackets(context), std::nullopt);
  wt::CloseTabletContext(context);
}
