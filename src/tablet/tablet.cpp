/*
 * Carries device facts and pen samples from the Wintab records into the recording session's types,
 * keeping no state of its own. The format comes first, because describe_tablet needs it together
 * with the same DeviceInfo. Samples pass through unscaled; the format holds the ranges and
 * per-degree factors that give them meaning.
 */
#include "tablet/tablet.hpp"

namespace glyphora::tablet {

using recording::PenInput;
using recording::TabletFormat;

namespace {

// Raw orientation units per degree: an axis measured in circles gives its
// units per circle; otherwise the interface's usual tenths of a degree.
double per_degree(const wintab::AXIS& axis) {
  // The resolution is 16.16 fixed point: 235929600 / 65536 = 3600 units per circle, hence 10 per
  // degree.
  const double per_unit = static_cast<double>(axis.axResolution) / 65536.0;
  if (axis.axUnits == wintab::TU_CIRCLE && per_unit > 0) return per_unit / 360.0;
  return 10.0;
}


}  // namespace

TabletFormat tablet_format(const wintab::DeviceInfo& device, bool units_2000, bool pen_columns) {
  TabletFormat f;
  f.lines_x = device.x.axMax;
  f.lines_y = device.y.axMax;
  f.units_2000 = units_2000;
  f.pressure_min = device.pressure.axMin;
  f.pressure_max = device.pressure.axMax;
  // An empty or reversed range is replaced, so the maximum always lies above the minimum.
  if (f.pressure_max <= f.pressure_min) f.pressure_min = 0, f.pressure_max = 32767;  // a device that says nothing
  f.device_time = device.time_stamps;
  f.buttons = pen_columns;
  f.orientation = pen_columns && device.orientation.has_value();
  // The factors are filled in even when the pen columns are off; f.orientation alone tells whether
  // orientation is recorded.
  if (device.orientation) {
    f.azimuth_per_degree = per_degree((*device.orientation)[0]);
    f.altitude_per_degree = per_degree((*device.orientation)[1]);
  }
  return f;
}

void describe_tablet(rawsession::SessionDescription& d, const wintab::DeviceInfo& device, const TabletFormat& format) {
  d.tablet_name = device.name.value_or("");
  const wintab::AXIS& x = device.x;
  const wintab::AXIS& y = device.y;
  d.tablet_width_mm = rawsession::axis_length_mm(x.axMin, x.axMax, x.axUnits, x.axResolution);
  d.tablet_height_mm = rawsession::axis_length_mm(y.axMin, y.axMax, y.axUnits, y.axResolution);
  if (format.units_2000) {
    // A tablet 250 mm wide gives 2000 / 250 = 8 units per mm; without a known positive width the
    // field is left untouched.
    if (d.tablet_width_mm && *d.tablet_width_mm > 0) d.units_per_mm_x = 2000.0 / *d.tablet_width_mm;
    if (d.tablet_height_mm && *d.tablet_height_mm > 0 && format.units_y() > 0)
      d.units_per_mm_y = static_cast<double>(format.units_y()) / *d.tablet_height_mm;
  } else {
    d.units_per_mm_x = rawsession::axis_lines_per_mm(x.axUnits, x.axResolution);
    d.units_per_mm_y = rawsession::axis_lines_per_mm(y.axUnits, y.axResolution);
  }
  d.positions = format.units_2000 ? "2000 across" : "device lines";
  d.lines_x = format.lines_x;
  d.lines_y = format.lines_y;
  // The pressure scale is always given as 0 to 100, with the device's raw range kept beside it.
  d.pressure_min = 0;
  d.pressure_max = 100;
  d.device_pressure_min = static_cast<double>(format.pressure_min);
  d.device_pressure_max = static_cast<double>(format.pressure_max);
  d.time_stamps = format.device_time ? "device" : "arrival";
  d.pen_columns = format.pen_columns();
}

PenInput pen_input(const wintab::PACKET& p, wintab::WTPKT data) {
  PenInput in;
  in.x = p.pkX;
  in.y = p.pkY;
  in.pressure = p.pkNormalPressure;
  // The mask decides, not the value, since a field that was not requested also reads 0 in the
  // packet.
  if (data & wintab::PK_TIME) in.time_ms = p.pkTime;
  if (data & wintab::PK_ORIENTATION) {
    in.azimuth = p.pkOrientation.orAzimuth;
    in.altitude = p.pkOrientation.orAltitude;
  }
  if (data & wintab::PK_BUTTONS) in.buttons = p.pkButtons;
  return in;
}

}  // namespace glyphora::tablet
