#pragma once
// The records and constants that cross the Wintab tablet interface, laid out
// as the interface publishes them (8-bit-character variants). Written from
// the published interface description; all fields are 32-bit.

#include <cstddef>
#include <cstdint>

namespace glyphora::tablet::wintab {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WTPKT = std::uint32_t;
using FIX32 = std::uint32_t;
using HCTX = void*;
using HWND = void*;

// The interface's functions use the Windows calling convention (the same as
// the C one on x86-64, and on every other system).
#if defined(_WIN32) && !defined(_WIN64)
#define GLYPHORA_WINAPI __stdcall
#else
#define GLYPHORA_WINAPI
#endif

inline constexpr UINT WTI_INTERFACE = 1;
inline constexpr UINT IFC_NDEVICES = 4;
inline constexpr UINT WTI_DEVICES = 100;
inline constexpr UINT DVC_NAME = 1;
inline constexpr UINT DVC_PKTDATA = 6;  // the packet fields every packet of the device can carry
inline constexpr UINT DVC_X = 12;
inline constexpr UINT DVC_Y = 13;
inline constexpr UINT DVC_NPRESSURE = 15;
inline constexpr UINT DVC_TPRESSURE = 16;
inline constexpr UINT DVC_ORIENTATION = 17;  // three axes: azimuth, altitude, twist
inline constexpr UINT WTI_DEFCONTEXT = 3;
inline constexpr UINT CXO_MESSAGES = 4;

inline constexpr WTPKT PK_TIME = 4;  // milliseconds of the driver's clock
inline constexpr WTPKT PK_CHANGED = 8;
inline constexpr WTPKT PK_SERIAL_NUMBER = 16;
inline constexpr WTPKT PK_CURSOR = 32;
inline constexpr WTPKT PK_BUTTONS = 64;
inline constexpr WTPKT PK_X = 128;
inline constexpr WTPKT PK_Y = 256;
inline constexpr WTPKT PK_NORMAL_PRESSURE = 1024;
inline constexpr WTPKT PK_ORIENTATION = 4096;
// What every context asks for; PK_ORIENTATION is added where the device
// reports it (asking a device for a field it lacks makes the open fail).
inline constexpr WTPKT PACKETDATA =
    PK_TIME | PK_CHANGED | PK_SERIAL_NUMBER | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE;
static_assert(PACKETDATA == 0x5FC);

// Units of an axis record.
inline constexpr UINT TU_NONE = 0;
inline constexpr UINT TU_INCHES = 1;
inline constexpr UINT TU_CENTIMETERS = 2;
inline constexpr UINT TU_CIRCLE = 3;

// The output width of the sessions that map the whole tablet onto 2000
// units (a choice of the session configuration; by default files hold the
// device's own lines).
inline constexpr LONG X_AXIS_OUTPUT_RANGE_MAX = 2000;

inline constexpr int LCNAMELEN = 40;

struct AXIS {
  LONG axMin;
  LONG axMax;
  UINT axUnits;
  FIX32 axResolution;
};

struct LOGCONTEXTA {
  char lcName[LCNAMELEN];
  UINT lcOptions;
  UINT lcStatus;
  UINT lcLocks;
  UINT lcMsgBase;
  UINT lcDevice;
  UINT lcPktRate;
  WTPKT lcPktData;
  WTPKT lcPktMode;
  WTPKT lcMoveMask;
  DWORD lcBtnDnMask;
  DWORD lcBtnUpMask;
  LONG lcInOrgX;
  LONG lcInOrgY;
  LONG lcInOrgZ;
  LONG lcInExtX;
  LONG lcInExtY;
  LONG lcInExtZ;
  LONG lcOutOrgX;
  LONG lcOutOrgY;
  LONG lcOutOrgZ;
  LONG lcOutExtX;
  LONG lcOutExtY;
  LONG lcOutExtZ;
  FIX32 lcSensX;
  FIX32 lcSensY;
  FIX32 lcSensZ;
  BOOL lcSysMode;
  int lcSysOrgX;
  int lcSysOrgY;
  int lcSysExtX;
  int lcSysExtY;
  FIX32 lcSysSensX;
  FIX32 lcSysSensY;
};
using LOGCONTEXT = LOGCONTEXTA;
static_assert(sizeof(LOGCONTEXTA) == 40 + 4 * 33);  // the name and 33 32-bit fields

struct ORIENTATION {
  int orAzimuth;
  int orAltitude;
  int orTwist;
};

// The packet that PACKETDATA | PK_ORIENTATION asks for: the requested fields
// in the interface's fixed order of packet bits. Without PK_ORIENTATION the
// device sends the same record less its last field (packet_size below).
struct PACKET {
  DWORD pkTime;
  UINT pkChanged;
  DWORD pkSerialNumber;
  UINT pkCursor;
  DWORD pkButtons;
  LONG pkX;
  LONG pkY;
  UINT pkNormalPressure;
  ORIENTATION pkOrientation;
};
static_assert(sizeof(PACKET) == 44);
// The size of one packet of a context that asks for `data`.
constexpr std::size_t packet_size(WTPKT data) { return (data & PK_ORIENTATION) ? 44 : 32; }
static_assert(sizeof(AXIS) == 16);
static_assert(alignof(LOGCONTEXTA) == 4 && alignof(PACKET) == 4, "no padding may enter the records");

}  // namespace glyphora::tablet::wintab
