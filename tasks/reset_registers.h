#pragma once

#include "probe/arm_debug.h"

// The registers and values of the reset-and-halt sequence and of the restart after programming.
namespace armdbg {
constexpr quint32 kAircr = 0xE000ED0C;
constexpr quint32 kAircrSysResetReq = 0x05FA0004;    // VECTKEY | SYSRESETREQ
constexpr quint32 kAircrSysResetReqBit = 0x00000004;
constexpr quint32 kDemcrResetCatch = 0x01000001;     // TRCENA | VC_CORERESET
constexpr quint32 kDhcsrDebugOff = kDhcsrKey;        // debug disabled: the core runs free

constexpr qint64 kResetTimeoutMs = 4000;
}  // namespace armdbg
