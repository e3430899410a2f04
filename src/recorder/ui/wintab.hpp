#pragma once
// Tablet input through the Wintab interface: the library is found by name at
// run time and its four functions are bound then ("wintab32.dll" on Windows;
// elsewhere our stand-in library, libwintab32.so, from the library search
// path or the executable's own folder).

#include <array>
#include <optional>
#include <string>

#include "recorder/ui/wintab_params.hpp"

namespace glyphora::recorder::wintab {

// Loads the library once; on failure shows the error box and fails.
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
