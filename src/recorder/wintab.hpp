#pragma once
// Tablet input through the Wintab interface: the library is found by name at
// run time and its four functions are bound then. On Windows "wintab32.dll"
// is taken from the application's own folder first, then from the system's;
// elsewhere our stand-in library, libwintab32.so, from the library search
// path or the executable's own folder. Needs no Qt: the recorder's window
// uses it, and tests drive it against a stand-in library.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "common/error.hpp"

#include "recorder/wintab_params.hpp"

namespace glyphora::recorder::wintab {

// Loads the library once. Without it (or one of its functions) the notice
// runs (the recorder shows a box), then LibraryMissing is thrown.
class LibraryMissing : public Error {
 public:
  using Error::Error;
};
void set_missing_library_notice(std::function<void()> notice);
void load_library();

std::optional<std::string> getTabletInfo();
void getTabletAxisInfo(AXIS& x_axis, AXIS& y_axis);
void getTabletPressureInfo(AXIS& normal, AXIS& tangential);
// Opens the one context for the window (native handle); returns its handle.
HCTX OpenTabletContexts(HWND window);
void CloseTabletContext(HCTX context);

using PacketBuffer = std::array<PACKET, 100>;
// The packets of `context` that arrived since the last call (at most 100;
// the slots after the last one are zero), or nothing when none arrived.
std::optional<PacketBuffer> GetPackets(HCTX context);

}  // namespace glyphora::recorder::wintab
