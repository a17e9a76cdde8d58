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
constexpr quint32 kDhcsrDebugEnable = 0x00000001;    // C_DEBUGEN
constexpr quint32 kDhcsrHalt = 0x00000002;           // C_HALT
constexpr quint32 kDhcsrStep = 0x00000004;           // C_STEP
constexpr quint32 kDhcsrMaskInts = 0x00000008;       // C_MASKINTS
constexpr quint32 kDhcsrStatusHalt = 0x00020000;     // S_HALT
constexpr quint32 kDhcsrStatusLockup = 0x00080000;   // S_LOCKUP
constexpr quint32 kDhcsrStatusResetSt = 0x02000000;  // S_RESET_ST, cleared by reading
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
constexpr quint32 kDemcrVcHardFault = 0x00000400;  // VC_HARDERR
constexpr quint32 kDemcrResetCatch = kDemcrTraceEnable | kDemcrVcCoreReset;

constexpr quint32 kAircrSysResetReq = 0x05FA0004;  // VECTKEY | SYSRESETREQ
constexpr quint32 kAircrSysResetReqBit = 0x00000004;

constexpr quint32 kCpuidImplementerArm = 0x41;
// CPUID.ARCHITECTURE (bits 19:16): 0xC Armv6-M, 0xF Armv7-M.
constexpr quint32 kCpuidArchitectureArmv6m = 0xC;

// The core's fault status and address registers, and the debug fault status.
constexpr quint32 kCfsr = 0xE000ED28;
constexpr quint32 kHfsr = 0xE000ED2C;
constexpr quint32 kDfsr = 0xE000ED30;
constexpr quint32 kMmfar = 0xE000ED34;
constexpr quint32 kBfar = 0xE000ED38;
constexpr quint32 kDfsrBkpt = 0x02;     // a BKPT instruction or an FPB match
constexpr quint32 kDfsrDwtTrap = 0x04;  // a DWT comparator
constexpr quint32 kDfsrVcatch = 0x08;   // a vector catch
constexpr quint32 kDfsrAll = 0x1F;

// Core register numbers beyond R0..R15 and xPSR: the stack pointers and the combined
// CONTROL[31:24], FAULTMASK[23:16], BASEPRI[15:8], PRIMASK[7:0] word.
constexpr quint8 kCoreRegisterMsp = 17;
constexpr quint8 kCoreRegisterPsp = 18;
constexpr quint8 kCoreRegisterSpecial = 20;

// The flash patch and breakpoint unit: FP_CTRL with its key, and FP_COMPn whose REPLACE field
// (bits 31:30) matches the lower (01) or upper (10) half-word of the word in bits 28:2.
constexpr quint32 kFpCtrl = 0xE0002000;
constexpr quint32 kFpComp0 = 0xE0002008;
constexpr quint32 kFpCtrlKeyEnable = 0x00000003;
constexpr quint32 kFpCtrlDisable = 0x00000002;
constexpr quint32 kFpCompEnable = 0x00000001;
constexpr quint32 kFpCompReplaceLower = 0x40000000;
constexpr quint32 kFpCompReplaceUpper = 0x80000000;
constexpr quint32 kFpCompAddressMask = 0x1FFFFFFC;
// FP_CTRL.NUM_CODE: bits 7:4 and, above them, bits 14:12.
inline quint32 fpbCodeComparators(quint32 fpCtrl) { return ((fpCtrl >> 4) & 0xF) | ((fpCtrl >> 8) & 0x70); }
// The FPB matches instruction addresses of the code region only.
constexpr quint32 kCodeRegionEnd = 0x20000000;

// The data watchpoint unit: DWT_CTRL.NUMCOMP (bits 31:28), and per comparator n COMP, MASK
// and FUNCTION at 0xE0001020 + 16 n. FUNCTION 5, 6, 7 halt on a read, a write, either;
// MATCHED (bit 24) is cleared by reading.
constexpr quint32 kDwtCtrl = 0xE0001000;
constexpr quint32 kDwtComp0 = 0xE0001020;
constexpr quint32 kDwtStride = 0x10;
constexpr quint32 kDwtMaskOffset = 0x4;
constexpr quint32 kDwtFunctionOffset = 0x8;
constexpr quint32 kDwtFunctionRead = 5;
constexpr quint32 kDwtFunctionWrite = 6;
constexpr quint32 kDwtFunctionReadWrite = 7;
constexpr quint32 kDwtFunctionMatched = 0x01000000;
inline quint32 dwtComparators(quint32 dwtCtrl) { return dwtCtrl >> 28; }

// Thumb halfwords planted at a loader's stop address.
constexpr quint16 kThumbBkpt0 = 0xBE00;
constexpr quint16 kThumbBranchToSelf = 0xE7FE;
// BKPT 0xAB: the program asks the debugger for a semihosting call.
constexpr quint16 kThumbSemihostingBkpt = 0xBEAB;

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
