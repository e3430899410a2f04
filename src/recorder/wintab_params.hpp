#pragma once
// The records and constants that cross the Wintab tablet interface, laid out
// as the interface publishes them (8-bit-character variants). Written from
// the published interface description; all fields are 32-bit.

#include <cstdint>

namespace glyphora::recorder::wintab {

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
inline constexpr UINT DVC_X = 12;
inline constexpr UINT DVC_Y = 13;
inline constexpr UINT DVC_NPRESSURE = 15;
inline constexpr UINT DVC_TPRESSURE = 16;
inline constexpr UINT WTI_DEFCONTEXT = 3;
inline constexpr UINT CXO_MESSAGES = 4;

inline constexpr WTPKT PK_CHANGED = 8;
inline constexpr WTPKT PK_SERIAL_NUMBER = 16;
inline constexpr WTPKT PK_CURSOR = 32;
inline constexpr WTPKT PK_BUTTONS = 64;
inline constexpr WTPKT PK_X = 128;
inline constexpr WTPKT PK_Y = 256;
inline constexpr WTPKT PK_NORMAL_PRESSURE = 1024;
inline constexpr WTPKT PACKETDATA =
    PK_CHANGED | PK_SERIAL_NUMBER | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE;
static_assert(PACKETDATA == 0x5F8);

// Width of the context's output range; the recording window draws 2000 - x.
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

// The packet that PACKETDATA asks for: the requested fields in the
// interface's fixed order of packet bits.
struct PACKET {
  UINT pkChanged;
  DWORD pkSerialNumber;
  UINT pkCursor;
  DWORD pkButtons;
  LONG pkX;
  LONG pkY;
  UINT pkNormalPressure;
};
static_assert(sizeof(PACKET) == 28);
static_assert(sizeof(AXIS) == 16);
static_assert(alignof(LOGCONTEXTA) == 4 && alignof(PACKET) == 4, "no padding may enter the records");

}  // namespace glyphora::recorder::wintab
