#pragma once
// Tablet input through the Wintab interface: the library is found by name at
// run time and its four functions are bound then. On Windows "wintab32.dll"
// is taken from the application's own folder first, then from the system's;
// elsewhere our stand-in library, libwintab32.so, from the library search
// path or the executable's own folder. Needs no Qt: the recorder's window
// uses it, and tests drive it against a stand-in library.

#include <array>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "common/error.hpp"

#include "tablet/wintab_params.hpp"

namespace glyphora::tablet::wintab {

// Loads the library once. Without it (or one of its functions) the notice
// runs (the recorder shows a box), then LibraryMissing is thrown.
class LibraryMissing : public Error {
 public:
  using Error::Error;
};
void set_missing_library_notice(std::function<void()> notice);
// A library that loads but refuses to serve (the stand-in given a device
// configuration it cannot take): its message says why.
class DeviceRefused : public Error {
 public:
  using Error::Error;
};
void load_library();

std::optional<std::string> getTabletInfo();
void getTabletAxisInfo(AXIS& x_axis, AXIS& y_axis);
void getTabletPressureInfo(AXIS& normal, AXIS& tangential);

// What the first device reports of itself: what the recorder needs to time,
// scale and describe its samples.
struct DeviceInfo {
  std::optional<std::string> name;  // absent: no device attached
  AXIS x{}, y{}, pressure{};
  // The azimuth and altitude axes, when the device reports the pen's
  // orientation.
  std::optional<std::array<AXIS, 2>> orientation;
  // The packets carry the driver's time stamps (PK_TIME).
  bool time_stamps = true;
};
DeviceInfo describe_device();

// Opens the one context for the window (native handle); returns its handle.
// Its output units are the device's own lines (output extents equal to the
// input extents), and it asks for the packets' time stamps and, where the
// device reports it, the pen's orientation.
HCTX OpenTabletContexts(HWND window);
void CloseTabletContext(HCTX context);

// Every packet of `context` that arrived since the last call, the queue
// drained whatever its length; fields the context did not ask for are 0.
std::vector<PACKET> GetPackets(HCTX context);
// The packet fields a context opened here asks for (0 for an unknown one).
WTPKT context_packet_data(HCTX context);

}  // namespace glyphora::tablet::wintab
