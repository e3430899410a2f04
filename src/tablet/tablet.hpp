#pragma once
// Between the tablet interface and the recording session: the session's
// tablet format from what the device reports and the experimenter chose,
// the session description's tablet part, and a packet as the session takes
// it.

#include "rawsession/description.hpp"
#include "recording/session.hpp"
#include "tablet/wintab.hpp"

namespace glyphora::tablet {

// `units_2000`: positions 2000 across the width instead of the device's
// lines; `pen_columns`: record the pen's orientation (where the device
// reports it) and its buttons.
recording::TabletFormat tablet_format(const wintab::DeviceInfo& device, bool units_2000, bool pen_columns);

// The description's tablet fields: name, size, units per millimetre exactly
// from the axes' resolution (or 2000 over the width), pressure, how samples
// are timed, and the pen columns.
void describe_tablet(rawsession::SessionDescription& d, const wintab::DeviceInfo& device, const recording::TabletFormat& format);

// A packet of a context that asked for `data`: fields it did not ask for
// stay absent (no time stamp) or 0.
recording::PenInput pen_input(const wintab::PACKET& packet, wintab::WTPKT data);

}  // namespace glyphora::tablet
