// Core halt, run and register transfers, and instructions planted in target memory.

#include <QElapsedTimer>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/memory_plan.h"
#include "probe/target_access.h"

namespace {

constexpr qint64 kHaltTimeoutMs = 4000;

// With TAR on DHCSR and the access port's register bank 1 selected, BD1 is DCRSR and BD2 DCRDR:
// a register costs one write and one read, without a TAR between them.
constexpr quint32 kSelectBankBd = 0x10;
constexpr quint32 kSelectBankMain = 0x00;
constexpr quint8 kReqBd1Write = dap::kReqAp | 0x04;
constexpr quint8 kReqBd2Read = dap::kReqAp | dap::kReqRead | 0x08;

}  // namespace

bool TargetAccess::isHalted()
{
    quint32 dhcsr = 0;
    if (readMemory(armdbg::kDhcsr, dhcsr))
        return (dhcsr & armdbg::kDhcsrStatusHalt) != 0;
    if (hooks.resynchronise)
        hooks.resynchronise();
    return false;
}

bool TargetAccess::haltCore()
{
    writeMemory(armdbg::kDhcsr, armdbg::kDhcsrHaltRequest);
    QElapsedTimer timer;
    timer.start();
    bool halted = false;
    // A probe that has left the link answers nothing more: no point polling out the time.
    do
        halted = isHalted();
    while (!halted && timer.elapsed() <= kHaltTimeoutMs && link.linked());
    if (!halted)
        debugLine(QStringLiteral("Core halt: not halted within %1 ms").arg(kHaltTimeoutMs));
    return halted;
}

bool TargetAccess::resumeCore() { return writeMemory(armdbg::kDhcsr, armdbg::kDhcsrRun); }

bool TargetAccess::writeHaltedCoreRegister(quint8 reg, quint32 value)
{
    return writeMemory(armdbg::kDcrdr, value) && writeMemory(armdbg::kDcrsr, reg | armdbg::kDcrsrWrite);
}

bool TargetAccess::readHaltedCoreRegister(quint8 reg, quint32& value)
{
    return writeMemory(armdbg::kDcrsr, reg) && readMemory(armdbg::kDcrdr, value);
}

bool TargetAccess::readHaltedCoreRegisters(const QVector<quint8>& regs, QVector<quint32>& values)
{
    TransferSequence sequence;
    sequence.add(dap::kReqCswWrite, armdbg::kCswSingle);
    sequence.add(dap::kReqTarWrite, armdbg::kDhcsr);
    sequence.add(dap::kReqSelectWrite, kSelectBankBd);
    for (const quint8 reg : regs) {
        sequence.add(kReqBd1Write, reg);
        sequence.add(kReqBd2Read, 0);
    }
    sequence.add(dap::kReqSelectWrite, kSelectBankMain);
    const bool ok = runTransfers(sequence) == sequence.requests.size();
    // A sequence cut short may have left bank 1 selected, where CSW and TAR are data registers.
    if (!ok) {
        writeDpAp(false, dap::kReqSelectWrite, kSelectBankMain);
        return false;
    }
    values.resize(regs.size());
    for (int i = 0; i < regs.size(); ++i)
        values[i] = sequence.values[4 + 2 * i];
    return true;
}

bool TargetAccess::readCoreRegisterLocked(quint32 reg, quint32& value)
{
    std::lock_guard<std::mutex> locker(lock);
    value = 0;
    if (!haltCore())
        return false;
    // A transfer that fails is a failed read, not a register holding 0. The number goes to
    // DCRSR as its low 8 bits, as given (the core ignores bit 7, reserved in REGSEL).
    const bool ok = readHaltedCoreRegister(static_cast<quint8>(reg), value);
    resumeCore();
    return ok;
}

bool TargetAccess::writeCoreRegisterLocked(quint32 reg, quint32 value)
{
    std::lock_guard<std::mutex> locker(lock);
    if (!haltCore())
        return false;
    const bool ok = writeHaltedCoreRegister(static_cast<quint8>(reg), value);
    resumeCore();
    return ok;
}

void TargetAccess::plantInstruction(quint32 address, quint16 instruction)
{
    const quint32 aligned = address & ~0x3u;
    quint32 word = 0;
    readMemory(aligned, word);
    writeMemory(aligned, armdbg::withHalfword(word, address, instruction));
    writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable);
}

void TargetAccess::setBreakInstruction(quint32 address) { plantInstruction(address, armdbg::kThumbBkpt0); }

void TargetAccess::setLoopInstruction(quint32 address) { plantInstruction(address, armdbg::kThumbBranchToSelf); }
