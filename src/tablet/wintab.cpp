#include "tablet/wintab.hpp"

#include <cstring>
#include <iostream>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace glyphora::tablet::wintab {

namespace {

using WTInfoA_t = UINT(GLYPHORA_WINAPI*)(UINT, UINT, void*);
using WTOpenA_t = HCTX(GLYPHORA_WINAPI*)(HWND, LOGCONTEXTA*, BOOL);
using WTPacketsGet_t = int(GLYPHORA_WINAPI*)(HCTX, int, void*);
using WTClose_t = BOOL(GLYPHORA_WINAPI*)(HCTX);

struct Api {
  WTInfoA_t WTInfoA = nullptr;
  WTOpenA_t WTOpenA = nullptr;
  WTPacketsGet_t WTPacketsGet = nullptr;
  WTClose_t WTClose = nullptr;
};

Api api;
bool loaded = false;
std::function<void()> missing_notice;

[[noreturn]] void fail_to_load(const std::string& system_error) {
  glyphora::diag::err() << "Couldn't Load wintab32.dll file! " << system_error << '\n';
  if (missing_notice) missing_notice();
  throw LibraryMissing(
      "wintab32 library couldn't load. wintab32.dll file couldn't be found. Try to install Tablet drivers. (" +
      system_error + ")");
}

// Only our stand-in exports this: the reason it cannot serve, or null.
using Refusal_t = const char* (*)();
void check_refusal(Refusal_t problem) {
  if (!problem) return;
  if (const char* why = problem()) throw DeviceRefused(why);
}

#ifdef _WIN32
// The application's folder first (a driver's own copy, or the stand-in
// beside the tests), then the system folder; never the current folder.
HMODULE load_wintab(std::string& errors) {
  std::wstring exe(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n > 0 && n < exe.size()) {
    exe.resize(n);
    const std::wstring beside = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"wintab32.dll";
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (HMODULE lib = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return lib;
      errors = "the application's folder: error " + std::to_string(GetLastError()) + "; ";
    }
  }
  if (HMODULE lib = LoadLibraryExW(L"wintab32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return lib;
  errors += "the system folder: error " + std::to_string(GetLastError());
  return nullptr;
}

template <class F>
F bind(HMODULE lib, const char* name) {
  // GetProcAddress gives every function the same type: the cast names its real one.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

void bind_library() {
  std::string errors;
  HMODULE lib = load_wintab(errors);
  if (!lib) fail_to_load(errors);
  api.WTInfoA = bind<WTInfoA_t>(lib, "WTInfoA");
  api.WTOpenA = bind<WTOpenA_t>(lib, "WTOpenA");
  api.WTPacketsGet = bind<WTPacketsGet_t>(lib, "WTPacketsGet");
  api.WTClose = bind<WTClose_t>(lib, "WTClose");
  if (!api.WTInfoA || !api.WTOpenA || !api.WTPacketsGet || !api.WTClose) fail_to_load("missing functions");
  check_refusal(bind<Refusal_t>(lib, "glyphora_standin_problem"));
}
#else
std::string executable_folder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

void bind_library() {
  // The library search path first (tests point it at the stand-in), then the
  // executable's own folder, which the loader does not search for a bare name.
  const char* name = "libwintab32.so";
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  std::string error = lib ? "" : dlerror();
  if (!lib) lib = dlopen((executable_folder() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) fail_to_load(error + "; " + dlerror());
  api.WTInfoA = reinterpret_cast<WTInfoA_t>(dlsym(lib, "WTInfoA"));
  api.WTOpenA = reinterpret_cast<WTOpenA_t>(dlsym(lib, "WTOpenA"));
  api.WTPacketsGet = reinterpret_cast<WTPacketsGet_t>(dlsym(lib, "WTPacketsGet"));
  api.WTClose = reinterpret_cast<WTClose_t>(dlsym(lib, "WTClose"));
  if (!api.WTInfoA || !api.WTOpenA || !api.WTPacketsGet || !api.WTClose) fail_to_load("missing functions");
  check_refusal(reinterpret_cast<Refusal_t>(dlsym(lib, "glyphora_standin_problem")));
}
#endif

const Api& bound() {
  load_library();
  return api;
}

}  // namespace

void set_missing_library_notice(std::function<void()> notice) { missing_notice = std::move(notice); }

void load_library() {
  if (loaded) return;
  bind_library();
  loaded = true;
}

namespace {

UINT device_count() {
  UINT n_devices = 0;
  bound().WTInfoA(WTI_INTERFACE, IFC_NDEVICES, &n_devices);
  return n_devices;
}

std::optional<std::string> device_name(UINT n_devices) {
  if (n_devices == 0) return std::nullopt;
  const UINT size = api.WTInfoA(WTI_DEVICES, DVC_NAME, nullptr);
  std::vector<char> buf(size + 1, '\0');
  api.WTInfoA(WTI_DEVICES, DVC_NAME, buf.data());
  return std::string(buf.data(), strnlen(buf.data(), size));
}

}  // namespace

std::optional<std::string> getTabletInfo() {
  const UINT n_devices = device_count();
  diag::out() << "Wintab: Found " << n_devices << " connected devices" << '\n';
  return device_name(n_devices);
}

void getTabletAxisInfo(AXIS& x_axis, AXIS& y_axis) {
  bound().WTInfoA(WTI_DEVICES, DVC_X, &x_axis);
  api.WTInfoA(WTI_DEVICES, DVC_Y, &y_axis);
}

void getTabletPressureInfo(AXIS& normal, AXIS& tangential) {
  bound().WTInfoA(WTI_DEVICES, DVC_NPRESSURE, &normal);
  api.WTInfoA(WTI_DEVICES, DVC_TPRESSURE, &tangential);
}

namespace {

// The orientation axes, when the device reports them: azimuth and altitude
// with a range.
std::optional<std::array<AXIS, 2>> orientation_axes() {
  std::array<AXIS, 3> axes{};
  if (bound().WTInfoA(WTI_DEVICES, DVC_ORIENTATION, nullptr) < sizeof axes) return std::nullopt;
  api.WTInfoA(WTI_DEVICES, DVC_ORIENTATION, axes.data());
  if (axes[0].axMax <= axes[0].axMin || axes[1].axMax <= axes[1].axMin) return std::nullopt;
  return std::array<AXIS, 2>{axes[0], axes[1]};
}

// The one context opened here and the fields it asked for.
HCTX open_context = nullptr;
WTPKT open_packet_data = 0;

}  // namespace

DeviceInfo describe_device() {
  DeviceInfo d;
  d.name = device_name(device_count());
  if (!d.name) return d;
  getTabletAxisInfo(d.x, d.y);
  AXIS tangential{};
  getTabletPressureInfo(d.pressure, tangential);
  d.orientation = orientation_axes();
  // A driver that does not say what its packets carry is taken to time
  // them: the interface stamps every packet itself.
  WTPKT data = 0;
  if (api.WTInfoA(WTI_DEVICES, DVC_PKTDATA, nullptr) >= sizeof data) {
    api.WTInfoA(WTI_DEVICES, DVC_PKTDATA, &data);
    d.time_stamps = (data & PK_TIME) != 0;
  }
  return d;
}

HCTX OpenTabletContexts(HWND window) {
  LOGCONTEXTA ctx;
  std::memset(&ctx, 0, sizeof ctx);
  bound().WTInfoA(WTI_DEFCONTEXT, 0, &ctx);
  // Asking for a field the device lacks makes the open fail.
  WTPKT data = PACKETDATA | (orientation_axes() ? PK_ORIENTATION : 0);
  if (!describe_device().time_stamps) data &= ~PK_TIME;
  ctx.lcPktData = data;
  ctx.lcMoveMask = data;
  ctx.lcOptions |= CXO_MESSAGES;
  ctx.lcPktMode = 0;
  ctx.lcBtnUpMask = ctx.lcBtnDnMask;
  AXIS x{}, y{};
  getTabletAxisInfo(x, y);
  ctx.lcInOrgX = 0;
  ctx.lcInOrgY = 0;
  ctx.lcInExtX = x.axMax;
  ctx.lcInExtY = y.axMax;
  // One output unit is one line of the tablet: the finest the device
  // resolves. Sessions that want 2000 units across scale the samples
  // themselves (recording::TabletFormat).
  ctx.lcOutOrgX = 0;
  ctx.lcOutOrgY = 0;
  ctx.lcOutExtX = x.axMax;
  ctx.lcOutExtY = y.axMax;
  HCTX handle = api.WTOpenA(window, &ctx, 1);
  open_context = handle;
  open_packet_data = data;
  return handle;
}

void CloseTabletContext(HCTX context) {
  diag::out() << "Wintab: Closing tablet context" << '\n';
  bound().WTClose(context);
  if (context == open_context) open_context = nullptr;
}

WTPKT context_packet_data(HCTX context) { return context && context == open_context ? open_packet_data : 0; }

std::vector<PACKET> GetPackets(HCTX context) {
  // Read in blocks until the interface returns fewer than asked for: a
  // burst never waits in the queue for the next poll.
  const std::size_t size = packet_size(context_packet_data(context) ? context_packet_data(context) : PACKETDATA);
  constexpr int block = 128;
  std::vector<unsigned char> bytes(block * size);
  std::vector<PACKET> packets;
  for (;;) {
    const int n = bound().WTPacketsGet(context, block, bytes.data());
    for (int i = 0; i < n && i < block; ++i) {
      PACKET p{};
      std::memcpy(&p, bytes.data() + static_cast<std::size_t>(i) * size, size);
      packets.push_back(p);
    }
    if (n < block) break;
  }
  return packets;
}

}  // namespace glyphora::tablet::wintab
