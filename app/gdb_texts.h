#pragma once

// The lines and monitor answers of the debug server.

#include <QString>

namespace gdbtexts {
const QString kListening = QStringLiteral("INFO: GDB server listening on %1:%2");
const QString kClientConnected = QStringLiteral("INFO: GDB client connected from %1");
const QString kClientLeft = QStringLiteral("INFO: GDB client left; waiting for the next");
const QString kClientRefused = QStringLiteral("MESSAGE: a second GDB client from %1 was refused: one client at a time");
const QString kListenFailed = QStringLiteral("ERROR: cannot listen on %1:%2: %3");
const QString kBadPort = QStringLiteral("ERROR: invalid --gdb port '%1' (0 to 65535; 0: any free port)");
const QString kBadBind = QStringLiteral("ERROR: invalid --gdb-bind address '%1'");
const QString kNoProbe = QStringLiteral("ERROR: no probe could be opened, or the target does not answer");
const QString kAttachFailed = QStringLiteral("ERROR: the core does not halt: no debugging possible");
const QString kTargetFailed = QStringLiteral("ERROR: the target did not answer: %1");
const QString kProbeLost = QStringLiteral("ERROR: the probe was lost; the server ends");
const QString kStopped = QStringLiteral("OK: GDB server stopped");
const QString kFlashed = QStringLiteral("INFO: loaded %1 bytes into flash; %2 of %3 blocks already held them");
const QString kFlashFailed = QStringLiteral("ERROR: load failed: %1");
const QString kSemihostingExit = QStringLiteral("INFO: the program ended through semihosting (code %1)");

// Why a load failed.
const QString kOutsideFlash = QStringLiteral("the data do not fit the flash of the loader description");
const QString kResetFailed = QStringLiteral("the core did not halt after a reset");
const QString kPlacementFailed = QStringLiteral("the loader could not be placed in RAM");
const QString kInitFailed = QStringLiteral("the loader did not initialise");
const QString kEraseFailed = QStringLiteral("erase of blocks %1-%2 failed");
const QString kWriteFailed = QStringLiteral("write of %1 bytes at %2 failed");
const QString kCheckFailed = QStringLiteral("%1 bytes at %2 do not read back as written (CRC)");
const QString kSignoffFailed = QStringLiteral("the loader's sign-off failed");
const QString kRamRestoreFailed = QStringLiteral("%1 bytes of the load at %2 could not be written again to RAM");

// Monitor commands.
const QString kMonitorHelp = QStringLiteral("monitor commands: reset [halt|run], halt, faults\n");
const QString kMonitorUnknown = QStringLiteral("unknown monitor command '%1'\n");
const QString kMonitorResetHalt = QStringLiteral("reset; core halted at the reset vector\n");
const QString kMonitorResetRun = QStringLiteral("reset; core running\n");
const QString kMonitorHalted = QStringLiteral("core halted\n");
const QString kMonitorFailed = QStringLiteral("the target did not answer\n");
}  // namespace gdbtexts

namespace gdbtexts {
// The fault status registers' bits in words: register, bit, meaning.
struct FaultBit
{
    const char* reg;
    int bit;
    const char* text;
};
const FaultBit kFaultBits[] = {
    {"CFSR", 0, "MemManage: instruction access violation (IACCVIOL)"},
    {"CFSR", 1, "MemManage: data access violation (DACCVIOL)"},
    {"CFSR", 3, "MemManage: fault on unstacking at exception return (MUNSTKERR)"},
    {"CFSR", 4, "MemManage: fault on stacking at exception entry (MSTKERR)"},
    {"CFSR", 5, "MemManage: fault on lazy floating-point state preservation (MLSPERR)"},
    {"CFSR", 8, "BusFault: instruction fetch bus error (IBUSERR)"},
    {"CFSR", 9, "BusFault: precise data bus error (PRECISERR)"},
    {"CFSR", 10, "BusFault: imprecise data bus error (IMPRECISERR)"},
    {"CFSR", 11, "BusFault: bus error on unstacking (UNSTKERR)"},
    {"CFSR", 12, "BusFault: bus error on stacking (STKERR)"},
    {"CFSR", 13, "BusFault: bus error on lazy floating-point state preservation (LSPERR)"},
    {"CFSR", 16, "UsageFault: undefined instruction (UNDEFINSTR)"},
    {"CFSR", 17, "UsageFault: invalid state, EPSR.T clear (INVSTATE)"},
    {"CFSR", 18, "UsageFault: invalid EXC_RETURN on exception return (INVPC)"},
    {"CFSR", 19, "UsageFault: no coprocessor (NOCP)"},
    {"CFSR", 24, "UsageFault: unaligned access (UNALIGNED)"},
    {"CFSR", 25, "UsageFault: divide by zero (DIVBYZERO)"},
    {"HFSR", 1, "HardFault: vector table read failed (VECTTBL)"},
    {"HFSR", 30, "HardFault: escalated from a configurable fault (FORCED)"},
    {"HFSR", 31, "HardFault: debug event with debug disabled (DEBUGEVT)"},
};
constexpr int kCfsrMmarValid = 7;
constexpr int kCfsrBfarValid = 15;
const QString kFaultRegisters = QStringLiteral("CFSR=%1 HFSR=%2 MMFAR=%3 BFAR=%4\n");
const QString kFaultAddressMm = QStringLiteral("MemManage fault address: %1\n");
const QString kFaultAddressBus = QStringLiteral("BusFault address: %1\n");
const QString kNoFault = QStringLiteral("no fault recorded\n");
const QString kFaultsArmv6m = QStringLiteral(
    "Armv6-M has no fault status registers: every fault is a HardFault; the stacked frame (bt) shows where\n");
}  // namespace gdbtexts

namespace gdbtexts {
const QString kNoLoader = QStringLiteral("ERROR: --gdb needs the chip's loader: --loader NAME");
const QString kWithCommand = QStringLiteral("ERROR: --gdb runs the debug server, not a --command: give one of them");
const QString kUnknownLoader = QStringLiteral("ERROR: loader '%1' not found in '%2'");
const QString kOneProbe = QStringLiteral("ERROR: the GDB server works on one probe: choose it with --serial");
const QString kExtraArguments = QStringLiteral("ERROR: unexpected arguments: %1");
}  // namespace gdbtexts
