/*
 * Binds the Wintab library at run time and turns its calls into device queries, a tablet context
 * and batches of packets. The public tablet functions reach the library through bound(), which
 * loads it on first use and throws LibraryMissing if that fails. The function table and the loaded
 * flag are shared by the whole process. A context is opened for a window, polled for packets with
 * its handle, and closed with the same handle.
 */
#include "recorder/wintab.hpp"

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

namespace glyphora::recorder::wintab {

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
// May stay empty; to be seen, it must be set before the first call that loads the library.
std::function<void()> missing_notice;

// Logs and runs the notice before throwing, so the user is told even where a caller swallows the
// exception.
[[noreturn]] void fail_to_load(const std::string& system_error) {
  glyphora::diag::err() << "Couldn't Load wintab32.dll file! " << system_error << '\n';
  if (missing_notice) missing_notice();
  throw LibraryMissing(
      "wintab32 library couldn't load. wintab32.dll file couldn't be found. Try to install Tablet drivers. (" +
      system_error + ")");
}

#ifdef _WIN32
// The application's folder first (a driver's own copy, or the stand-in
// beside the tests), then the system folder; never the current folder.
HMODULE load_wintab(std::string& errors) {
  std::wstring exe(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  // Zero means failure and the full buffer size means a truncated path; either way the
  // application's folder is skipped.
  if (n > 0 && n < exe.size()) {
    exe.resize(n);
    const std::wstring beside = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"wintab32.dll";
    // A missing copy is normal and leaves no error text; a copy that exists but fails to load is
    // reported along with the system folder's error.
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
}
#else
std::string executable_folder() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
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
  // The first error is copied now because the second dlopen would replace it.
  std::string error = lib ? "" : dlerror();
  if (!lib) lib = dlopen((executable_folder() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) fail_to_load(error + "; " + dlerror());
  api.WTInfoA = reinterpret_cast<WTInfoA_t>(dlsym(lib, "WTInfoA"));
  api.WTOpenA = reinterpret_cast<WTOpenA_t>(dlsym(lib, "WTOpenA"));
  api.WTPacketsGet = reinterpret_cast<WTPacketsGet_t>(dlsym(lib, "WTPacketsGet"));
  api.WTClose = reinterpret_cast<WTClose_t>(dlsym(lib, "WTClose"));
  if (!api.WTInfoA || !api.WTOpenA || !api.WTPacketsGet || !api.WTClose) fail_to_load("missing functions");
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
  // Set after binding succeeds: a failed load throws before this line, so the next call tries
  // again and repeats the notice.
  loaded = true;
}

std::optional<std::string> getTabletInfo() {
  UINT n_devices = 0;
  bound().WTInfoA(WTI_INTERFACE, IFC_NDEVICES, &n_devices);
  diag::out() << "Wintab: Found " << n_devices << " connected devices" << '\n';
  if (n_devices == 0) return std::nullopt;
  // A null buffer asks for the size alone. That size counts the terminator, which strnlen drops
  // below: a name of 3 letters is reported as 4 bytes and returned as 3 characters.
  const UINT size = api.WTInfoA(WTI_DEVICES, DVC_NAME, nullptr);
  std::vector<char> buf(size + 1, '\0');
  api.WTInfoA(WTI_DEVICES, DVC_NAME, buf.data());
  return std::string(buf.data(), strnlen(buf.data(), size));
}

void getTabletAxisInfo(AXIS& x_axis, AXIS& y_axis) {
  bound().WTInfoA(WTI_DEVICES, DVC_X, &x_axis);
  api.WTInfoA(WTI_DEVICES, DVC_Y, &y_axis);
}

void getTabletPressureInfo(AXIS& normal, AXIS& tangential) {
  bound().WTInfoA(WTI_DEVICES, DVC_NPRESSURE, &normal);
  api.WTInfoA(WTI_DEVICES, DVC_TPRESSURE, &tangential);
}

HCTX OpenTabletContexts(HWND window) {
  LOGCONTEXTA ctx;
  std::memset(&ctx, 0, sizeof ctx);
  // Starts from the driver's default context, so fields not set below keep its values.
  bound().WTInfoA(WTI_DEFCONTEXT, 0, &ctx);
  // Must match PACKET field for field, since the library packs just the requested fields into each
  // record.
  ctx.lcPktData = PACKETDATA;
  ctx.lcMoveMask = PACKETDATA;
  ctx.lcOptions |= CXO_MESSAGES;
  // No bit set means that all fields are reported as absolute values, not as changes.
  ctx.lcPktMode = 0;
  ctx.lcBtnUpMask = ctx.lcBtnDnMask;
  AXIS x{}, y{};
  getTabletAxisInfo(x, y);
  ctx.lcInOrgX = 0;
  ctx.lcInOrgY = 0;
  ctx.lcInExtX = x.axMax;
  ctx.lcInExtY = y.axMax;
  // Keeps the tablet's proportions in the output: axes of 10000 by 6250 give 0.625, so the output
  // is 2000 by 1250.
  const double ratio = static_cast<double>(y.axMax) / static_cast<double>(x.axMax);
  ctx.lcOutOrgX = 0;
  ctx.lcOutOrgY = 0;
  ctx.lcOutExtX = X_AXIS_OUTPUT_RANGE_MAX;
  ctx.lcOutExtY = static_cast<LONG>(X_AXIS_OUTPUT_RANGE_MAX * ratio);
  // The last argument enables the context at once; a null result means that it could not be
  // opened.
  return api.WTOpenA(window, &ctx, 1);
}

void CloseTabletContext(HCTX context) {
  diag::out() << "Wintab: Closing tablet context" << '\n';
  bound().WTClose(context);
}

std::optional<PacketBuffer> GetPackets(HCTX context) {
  // Zeroed because the count is not returned: a reader finds the end of a short batch by its zero
  // slots.
  PacketBuffer buffer{};
  const int n = bound().WTPacketsGet(context, static_cast<int>(buffer.size()), buffer.data());
  if (n > 0) return buffer;
  return std::nullopt;
}

}  // namespace glyphora::recorder::wintab
