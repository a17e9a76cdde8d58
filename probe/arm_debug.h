#pragma once

// Registers of the Arm debug architecture that Vexlo drives through MEM-AP 0.

#include <QString>

namespace armdbg {

// MEM-AP CSW values: 32-bit size; no increment with bus attributes 0xE3 for single words,
// single auto-increment with attributes 0x23 for blocks.
constexpr quint32 kCswSingle = 0xE3000002;
constexpr quint32 kCswBlock = 0x23000012;

// DP CTRL/STAT: CSYSPWRUPREQ (bit 30) and CDBGPWRUPREQ (bit 28); the acknowledges are bits 31, 29.
constexpr quint32 kCtrlStatPowerUpRequest = 0x50000000;
constexpr quint32 kCtrlStatPowerBits = 0xF0000000;

constexpr quint32 kCpuid = 0xE000ED00;
constexpr quint32 kDhcsr = 0xE000EDF0;
constexpr quint32 kDcrsr = 0xE000EDF4;
constexpr quint32 kDcrdr = 0xE000EDF8;
constexpr quint32 kDemcr = 0xE000EDFC;
constexpr quint32 kAircr = 0xE000ED0C;

constexpr quint32 kDhcsrKey = 0xA05F0000;
constexpr quint32 kDhcsrDebugEnable = 0x00000001;  // C_DEBUGEN
constexpr quint32 kDhcsrHalt = 0x00000002;         // C_HALT
constexpr quint32 kDhcsrStatusHalt = 0x00020000;   // S_HALT
constexpr quint32 kDhcsrRun = kDhcsrKey | kDhcsrDebugEnable;
constexpr quint32 kDhcsrHaltRequest = kDhcsrKey | kDhcsrDebugEnable | kDhcsrHalt;
constexpr quint32 kDhcsrDebugOff = kDhcsrKey;  // debug disabled: the core runs free

constexpr quint32 kDcrsrWrite = 0x00010000;  // REGWnR

// Core register numbers (DCRSR selector values) the host sets itself.
constexpr quint8 kCoreRegisterSp = 13;
constexpr quint8 kCoreRegisterPc = 15;
constexpr quint8 kCoreRegisterXpsr = 16;
// The Thumb bit of EPSR: the reset took it from the chip's own reset vector, which a flash
// holding no valid program may lack; a core without it faults on its first instruction.
constexpr quint32 kXpsrThumb = 0x01000000;

constexpr quint32 kDemcrTraceEnable = 0x01000000;  // TRCENA
constexpr quint32 kDemcrVcCoreReset = 0x00000001;  // VC_CORERESET
constexpr quint32 kDemcrResetCatch = kDemcrTraceEnable | kDemcrVcCoreReset;

constexpr quint32 kAircrSysResetReq = 0x05FA0004;  // VECTKEY | SYSRESETREQ
constexpr quint32 kAircrSysResetReqBit = 0x00000004;

constexpr quint32 kCpuidImplementerArm = 0x41;

// Thumb halfwords planted at a loader's stop address.
constexpr quint16 kThumbBkpt0 = 0xBE00;
constexpr quint16 kThumbBranchToSelf = 0xE7FE;

// The aligned word at (address AND NOT 3) with `instruction` in the half-word of `address`.
inline quint32 withHalfword(quint32 word, quint32 address, quint16 instruction)
{
    return (address & 0x2) ? (word & 0x0000FFFF) | (static_cast<quint32>(instruction) << 16)
                           : (word & 0xFFFF0000) | instruction;
}

// "0x" and 8 upper-case hexadecimal digits, as addresses and register values are shown.
inline QString hexWord(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

}  // namespace armdbg
