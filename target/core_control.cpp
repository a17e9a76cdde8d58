// Core halt, reset, run and register transfers on a connected target.

#include <QElapsedTimer>

#include "core/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/target_lock.h"
#include "tasks/cmsisdap.h"

namespace {

constexpr quint8 kPinReset = 0x80;  // nRESET in DAP_SWJ_Pins
constexpr quint32 kResetPinWaitUs = 1000;
constexpr int kResetLowCommands = 30;
constexpr qint64 kHaltTimeoutMs = 4000;

}  // namespace

void cmsisdap::_resetTarget()
{
    for (int i = 0; i < kResetLowCommands; ++i)
        DAP_SWJ_Pins(0, kPinReset, kResetPinWaitUs);
    DAP_SWJ_Pins(kPinReset, kPinReset, kResetPinWaitUs);
    debugLine(QStringLiteral("Reset target"));
}

bool cmsisdap::_isHalted()
{
    quint32 dhcsr = 0;
    if (_readMemory(armdbg::kDhcsr, dhcsr))
        return (dhcsr & armdbg::kDhcsrStatusHalt) != 0;
    link.leaveTargetInJtag();
    DAP_Disconnect();
    _connectTarget();
    return false;
}

bool cmsisdap::_haltCore()
{
    _writeMemory(armdbg::kDhcsr, armdbg::kDhcsrHaltRequest);
    QElapsedTimer timer;
    timer.start();
    bool halted = false;
    // A probe that has left the link answers nothing more: no point polling out the time.
    do
        halted = _isHalted();
    while (!halted && timer.elapsed() <= kHaltTimeoutMs && link.linked());
    if (!halted)
        debugLine(QStringLiteral("Core halt: not halted within %1 ms").arg(kHaltTimeoutMs));
    return halted;
}

bool cmsisdap::_resumeCore() { return _writeMemory(armdbg::kDhcsr, armdbg::kDhcsrRun); }

bool cmsisdap::_writeHaltedCoreRegister(quint8 reg, quint32 value)
{
    return _writeMemory(armdbg::kDcrdr, value) && _writeMemory(armdbg::kDcrsr, reg | armdbg::kDcrsrWrite);
}

bool cmsisdap::_readHaltedCoreRegister(quint8 reg, quint32& value)
{
    return _writeMemory(armdbg::kDcrsr, reg) && _readMemory(armdbg::kDcrdr, value);
}

bool cmsisdap::_readCoreRegister(quint32 reg, quint32& value)
{
    std::lock_guard<std::mutex> locker(targetAccessLock());
    value = 0;
    if (!_haltCore())
        return false;
    // A transfer that fails is a failed read, not a register holding 0. The number goes to
    // DCRSR as its low 8 bits, as given (the core ignores bit 7, reserved in REGSEL).
    const bool ok = _readHaltedCoreRegister(static_cast<quint8>(reg), value);
    _resumeCore();
    return ok;
}

bool cmsisdap::_writeCoreRegister(quint32 reg, quint32 value)
{
    std::lock_guard<std::mutex> locker(targetAccessLock());
    if (!_haltCore())
        return false;
    const bool ok = _writeHaltedCoreRegister(static_cast<quint8>(reg), value);
    _resumeCore();
    return ok;
}

void cmsisdap::plantInstruction(quint32 address, quint16 instruction)
{
    const quint32 aligned = address & ~0x3u;
    quint32 word = 0;
    _readMemory(aligned, word);
    _writeMemory(aligned, armdbg::withHalfword(word, address, instruction));
    _writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable);
}

void cmsisdap::_setBreakInstruction(quint32 address) { plantInstruction(address, armdbg::kThumbBkpt0); }

void cmsisdap::_setLoopInstruction(quint32 address) { plantInstruction(address, armdbg::kThumbBranchToSelf); }
