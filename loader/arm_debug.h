#pragma once

#include <QtGlobal>

// Debug registers of the Arm M-profile core as the flash work drives them.
namespace armdebug {
constexpr quint32 DHCSR = 0xE000EDF0;
constexpr quint32 DCRSR = 0xE000EDF4;
constexpr quint32 DCRDR = 0xE000EDF8;
constexpr quint32 DEMCR = 0xE000EDFC;
constexpr quint32 AIRCR = 0xE000ED0C;

constexpr quint32 DHCSR_RUN = 0xA05F0001;        // DBGKEY | C_DEBUGEN
constexpr quint32 DHCSR_DEBUG_OFF = 0xA05F0000;  // DBGKEY, debug disabled: the core runs free
constexpr quint32 DEMCR_RESET_CATCH = 0x01000001; // TRCENA | VC_CORERESET
constexpr quint32 AIRCR_SYSRESETREQ = 0x05FA0004; // VECTKEY | SYSRESETREQ
constexpr quint32 AIRCR_SYSRESETREQ_BIT = 1u << 2;
constexpr quint32 DCRSR_WRITE = 1u << 16;        // REGWnR

constexpr qint64 kResetTimeoutMs = 4000;
}  // namespace armdebug
