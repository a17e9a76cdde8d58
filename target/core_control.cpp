/*
 * Drives a Cortex-M core by reading and writing its debug registers through TargetAccess, with
 * TargetConnection used only to reselect the port and pulse the reset line. The task side runs
 * requestReset, hands its result to haltAfterReset, and ends with one of the restart calls. The
 * debugger side starts with attach, which halts the core and sizes the breakpoint and watchpoint
 * tables that later calls search, and ends with detach. Those tables, the saved half-words, demcr
 * and interruptsMasked mirror what was written to the target, so a register write that bypasses
 * these methods leaves them out of step.
 */
#include "target/core_control.h"

#include <QElapsedTimer>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/target_access.h"
#include "target/target_connection.h"

using namespace armdbg;

namespace {

// Bounds both waitHalted and the wait for the reset in reset().
constexpr qint64 kHaltTimeoutMs = 4000;
constexpr qint64 kResetTimeoutMs = 4000;
constexpr quint32 kHalfword = 2;

// The architecture field is bits 19:16: a CPUID of 0x410CC200 gives 0xC, which is ARMv6-M.
quint32 cpuidArchitecture(quint32 cpuid) { return (cpuid >> 16) & 0xF; }

// A comparator matches a whole word, and bit 1 of the address picks the half-word in it:
// 0x08000102 becomes word 0x08000100 with the upper half selected, 0x08000100 the same word with
// the lower half.
quint32 fpbComparator(quint32 address)
{
    return (address & kFpCompAddressMask) | ((address & 2) ? kFpCompReplaceUpper : kFpCompReplaceLower) | kFpCompEnable;
}

quint32 dwtFunction(CoreControl::Watch kind)
{
    switch (kind) {
    case CoreControl::Watch::Read: return kDwtFunctionRead;
    case CoreControl::Watch::Write: return kDwtFunctionWrite;
    case CoreControl::Watch::Access: break;
    }
    return kDwtFunctionReadWrite;
}

// log2 of a power of two; -1 for anything else.
int maskBits(quint32 length)
{
    // A power of two shares no bit with its predecessor: 4 & 3 is 0, but 6 & 5 is 4. Zero needs
    // its own test, because it would pass this one and the loop below would never find a match.
    if (length == 0 || (length & (length - 1)) != 0)
        return -1;
    int bits = 0;
    while ((1u << bits) != length)
        ++bits;
    return bits;
}

// Offset 0 addresses the comparator's own COMP register; the mask and function registers follow
// within the same stride.
quint32 comparatorAddress(int index, quint32 offset) { return kDwtComp0 + kDwtStride * index + offset; }

// The reset request: debug enabled, the reset vector caught, SYSRESETREQ.
struct ResetWrite
{
    const char* name;
    quint32 address;
    quint32 value;
};
// The order matters: the vector catch works only with debug enabled, and both must be set before
// the AIRCR write starts the reset.
const ResetWrite kResetWrites[] = {
    {"DHCSR", kDhcsr, kDhcsrRun},
    {"DEMCR", kDemcr, kDemcrResetCatch},
    {"AIRCR", kAircr, kAircrSysResetReq},
};

}  // namespace

// Both objects are held by reference and not owned, so they must outlive this one.
CoreControl::CoreControl(TargetAccess& targetAccess, TargetConnection& targetConnection)
    : access(targetAccess), connection(targetConnection)
{}

// A failed DHCSR or DEMCR write does not end the sequence, since only the AIRCR write decides
// whether a reset was requested. A core that then misses the vector catch is dealt with in
// haltAfterReset.
CoreControl::ResetRequest CoreControl::requestReset(ResetLog log)
{
    bool aircrWritten = false;
    for (const ResetWrite& w : kResetWrites) {
        const QString name = QLatin1String(w.name);
        if (log != ResetLog::Silent)
            debugLine("Try write " + name);
        const bool ok = access.writeMemory(w.address, w.value);
        if (log != ResetLog::Silent)
            debugLine("Write " + name + (ok ? " true" : " false"));
        if (log == ResetLog::WritesAndReadBack && ok) {
            quint32 value = 0;
            access.readMemory(w.address, value);
            debugLine(name + " = " + hexWord(value));
        }
        if (w.address == kAircr)
            aircrWritten = ok;
    }
    if (!aircrWritten)
        return ResetRequest::NotRequested;
    return waitResetReleased() ? ResetRequest::Taken : ResetRequest::Stuck;
}

// A failed read counts as not yet released, so the polling goes on through a reset that makes the
// target unreachable for a while. Only the timeout or a lost link gives up.
bool CoreControl::waitResetReleased()
{
    QElapsedTimer clock;
    clock.start();
    quint32 aircr = 0;
    while (true) {
        if (access.readMemory(kAircr, aircr) && (aircr & kAircrSysResetReqBit) == 0)
            return true;
        if (clock.elapsed() > kResetTimeoutMs || !access.linked())
            return false;
    }
}

CoreControl::ResetHalt CoreControl::haltAfterReset(ResetRequest first)
{
    // Stuck counts as requested too, so a halt is still tried before the second attempt.
    const bool requested = first != ResetRequest::NotRequested;
    const bool halted = requested && access.haltCore() && access.isHalted();
    if (!requested)
        access.haltCore();
    if (!halted) {
        // HaltedBySecondAttempt means here only that the attempt ran through; the other results
        // end the call at once.
        const ResetHalt second = secondAttempt();
        if (second != ResetHalt::HaltedBySecondAttempt)
            return second;
    }
    // Confirmed here: the second attempt may not have halted either.
    if (!access.isHalted()) {
        debugLine(QStringLiteral("CPU halt fail"));
        return ResetHalt::NotHalted;
    }
    return halted ? ResetHalt::Halted : ResetHalt::HaltedBySecondAttempt;
}

// The halt then comes from the reset vector catch: no halt is requested.
CoreControl::ResetHalt CoreControl::secondAttempt()
{
    debugLine(QStringLiteral(">>> Workaround start <<<"));
    if (!connection.reselectSwd()) {
        debugLine(QStringLiteral(">>> Workaround: the probe did not connect the port <<<"));
        return ResetHalt::PortFailed;
    }
    // Only Stuck is an error at this point. A request whose AIRCR write failed passes as well, and
    // the caller's isHalted check settles it.
    if (requestReset(ResetLog::WritesAndReadBack) == ResetRequest::Stuck)
        return ResetHalt::ResetStuck;
    debugLine(QStringLiteral(">>> Workaround end <<<"));
    return ResetHalt::HaltedBySecondAttempt;
}

// Every write is tried even when an earlier one failed. Debug goes off only after the wait, and a
// wait that times out is logged without changing the result.
bool CoreControl::restartAfterLoader()
{
    const bool running = access.writeMemory(kDhcsr, kDhcsrRun);
    const bool resetRequested = access.writeMemory(kAircr, kAircrSysResetReq);
    if (!waitResetReleased())
        debugLine(QStringLiteral("SYSRESETREQ still set after 4000 ms; the reset line restarts the core"));
    const bool debugOff = access.writeMemory(kDhcsr, kDhcsrDebugOff);
    return running && resetRequested && debugOff;
}

// The result of the first restart is ignored, because the pulse on the reset line follows in
// either case.
void CoreControl::restartChip()
{
    restartAfterLoader();
    connection.reset();
}

bool CoreControl::attach(bool catchHardFault)
{
    quint32 cpuid = 0, fpCtrl = 0, dwtCtrl = 0;
    if (!halt() || !access.readMemory(kCpuid, cpuid) || !access.readMemory(kFpCtrl, fpCtrl))
        return false;
    v6m = cpuidArchitecture(cpuid) == kCpuidArchitectureArmv6m;
    // What stopped the core before the debugger came is no reason of a later halt.
    if (!access.writeMemory(kDfsr, kDfsrAll))
        return false;
    // Kept in the member because reset() adds the vector catch to it for one reset and then writes
    // it back.
    demcr = kDemcrTraceEnable | (catchHardFault ? kDemcrVcHardFault : 0);
    // The DWT counts only with trace enabled.
    if (!writeDemcr(demcr) || !access.readMemory(kDwtCtrl, dwtCtrl))
        return false;
    fpbSlots.fill(kFree, static_cast<int>(fpbCodeComparators(fpCtrl)));
    dwtSlots.fill(Watchpoint(), static_cast<int>(dwtComparators(dwtCtrl)));
    // Half-words saved in an earlier session are forgotten before clearAll runs, so it does not
    // write them into the memory of this target.
    planted.clear();
    debugLine(QStringLiteral("Debug attach: %1 breakpoint and %2 watchpoint comparators")
                  .arg(fpbSlots.size())
                  .arg(dwtSlots.size()));
    // The comparators are zeroed before the FPB is enabled, so that values left in them cannot
    // stop the core.
    return clearAll() && access.writeMemory(kFpCtrl, kFpCtrlKeyEnable);
}

bool CoreControl::clearAll()
{
    bool ok = true;
    for (int i = 0; i < fpbSlots.size(); ++i) {
        // The write stands before "&& ok", so one failure does not keep the remaining comparators
        // from being cleared.
        ok = access.writeMemory(kFpComp0 + 4 * static_cast<quint32>(i), 0) && ok;
        fpbSlots[i] = kFree;
    }
    for (int i = 0; i < dwtSlots.size(); ++i) {
        // A zero function register disables the comparator, so its address and mask can stay as
        // they are.
        ok = access.writeMemory(comparatorAddress(i, kDwtFunctionOffset), 0) && ok;
        dwtSlots[i].used = false;
    }
    for (auto it = planted.cbegin(); it != planted.cend(); ++it)
        ok = access.writeArray(it.key(), it.value(), 0, 0) && ok;
    planted.clear();
    return ok;
}

bool CoreControl::detach()
{
    const bool cleared = clearAll() && access.writeMemory(kFpCtrl, kFpCtrlDisable);
    demcr = 0;
    const bool untraced = writeDemcr(0);
    // Interrupts are let in while still halted; then debug goes off and the core runs free.
    const bool unmasked = access.writeMemory(kDhcsr, kDhcsrHaltRequest);
    // Debug goes off only when all the steps before succeeded: a BKPT still in memory would raise
    // a fault instead of a halt once debug is off.
    return cleared && untraced && unmasked && access.writeMemory(kDhcsr, kDhcsrDebugOff);
}

bool CoreControl::writeDemcr(quint32 value) { return access.writeMemory(kDemcr, value); }

bool CoreControl::halt() { return access.haltCore(); }

bool CoreControl::resume()
{
    // The run's halt gives its own reasons; C_MASKINTS may change only while the core is halted.
    if (!access.writeMemory(kDfsr, kDfsrAll) || (interruptsMasked && !access.writeMemory(kDhcsr, kDhcsrHaltRequest)))
        return false;
    interruptsMasked = false;
    return access.writeMemory(kDhcsr, kDhcsrRun);
}

// The mask is set by a write of its own that keeps the core halted, then the step is written
// without the halt request. The mask stays on between steps, so a second step in a row skips the
// first write; resume() and reset() take it off.
bool CoreControl::step()
{
    if (!interruptsMasked && !access.writeMemory(kDhcsr, kDhcsrHaltRequest | kDhcsrMaskInts))
        return false;
    interruptsMasked = true;
    return access.writeMemory(kDhcsr, kDhcsrKey | kDhcsrDebugEnable | kDhcsrMaskInts | kDhcsrStep) && waitHalted();
}

CoreControl::Poll CoreControl::poll()
{
    quint32 dhcsr = 0;
    if (!access.readMemory(kDhcsr, dhcsr))
        return Poll::Failed;
    // Halt is tested before lockup, so a core that shows both counts as halted.
    if (dhcsr & kDhcsrStatusHalt)
        return Poll::Halted;
    return (dhcsr & kDhcsrStatusLockup) ? Poll::LockedUp : Poll::Running;
}

bool CoreControl::waitHalted()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const Poll state = poll();
        if (state == Poll::Halted)
            return true;
        // Lockup ends the wait early. A failed read does too, unlike in waitResetReleased, since
        // no reset is expected to interrupt the access here.
        if (state == Poll::Failed || state == Poll::LockedUp || timer.elapsed() > kHaltTimeoutMs)
            return false;
    }
}

bool CoreControl::haltReasons(quint32& dfsr) { return access.readMemory(kDfsr, dfsr); }

bool CoreControl::reset(bool haltAfter)
{
    quint32 dhcsr = 0;
    // S_RESET_ST is cleared by this read, so that the next one that shows it saw the reset.
    if (!access.readMemory(kDhcsr, dhcsr) || !writeDemcr(demcr | (haltAfter ? kDemcrVcCoreReset : 0)))
        return false;
    if (interruptsMasked && !access.writeMemory(kDhcsr, kDhcsrHaltRequest))
        return false;
    interruptsMasked = false;
    if (!access.writeMemory(kAircr, kAircrSysResetReq))
        return false;
    QElapsedTimer timer;
    timer.start();
    bool resetSeen = false;
    while (timer.elapsed() <= kHaltTimeoutMs) {
        if (!access.readMemory(kDhcsr, dhcsr))
            return false;
        // The flag is remembered because reading clears it: one poll may show the reset with the
        // core not yet halted, and the next the halt without the reset flag.
        resetSeen = resetSeen || (dhcsr & kDhcsrStatusResetSt);
        // The reset's vector catch is no reason a later halt gives.
        if (resetSeen && (!haltAfter || (dhcsr & kDhcsrStatusHalt)))
            return writeDemcr(demcr) && access.writeMemory(kDfsr, kDfsrAll);
    }
    debugLine(QStringLiteral("Core reset: not seen within %1 ms").arg(kHaltTimeoutMs));
    return false;
}

bool CoreControl::readRegisters(const QVector<quint8>& regs, QVector<quint32>& values)
{
    return access.readHaltedCoreRegisters(regs, values);
}

bool CoreControl::writeRegister(quint8 reg, quint32 value) { return access.writeHaltedCoreRegister(reg, value); }

QByteArray CoreControl::readMemory(quint32 address, quint32 length) { return access.readArray(address, length, false); }

bool CoreControl::writeMemory(quint32 address, const QByteArray& bytes)
{
    return access.writeArray(address, bytes, 0, 0);
}

bool CoreControl::addBreakpoint(quint32 address, bool hardware)
{
    if (hardware) {
        // A repeated request succeeds without taking a second comparator, so one removal is
        // enough.
        if (fpbSlots.contains(address))
            return true;
        const int slot = fpbSlots.indexOf(kFree);
        if (slot < 0 || address >= kCodeRegionEnd)
            return false;
        if (!access.writeMemory(kFpComp0 + 4 * static_cast<quint32>(slot), fpbComparator(address)))
            return false;
        // Recorded only after the write succeeded; a failed one leaves the slot free.
        fpbSlots[slot] = address;
        return true;
    }
    // Planting twice would read back the BKPT and save it as the original instruction.
    if (planted.contains(address))
        return true;
    const QByteArray original = readMemory(address, kHalfword);
    // BKPT 0 is 0xBE00, stored low byte first. The length is given because the leading zero byte
    // would otherwise end the string.
    const QByteArray bkpt("\x00\xBE", 2);
    // The read back catches memory that accepts the write but does not change, such as flash or
    // ROM; nothing is recorded then.
    if (original.size() != static_cast<int>(kHalfword) || !writeMemory(address, bkpt) ||
        readMemory(address, kHalfword) != bkpt)
        return false;
    planted.insert(address, original);
    return true;
}

bool CoreControl::removeBreakpoint(quint32 address, bool hardware)
{
    if (hardware) {
        const int slot = fpbSlots.indexOf(address);
        if (slot < 0)
            return true;
        fpbSlots[slot] = kFree;
        return access.writeMemory(kFpComp0 + 4 * static_cast<quint32>(slot), 0);
    }
    if (!planted.contains(address))
        return true;
    const QByteArray original = planted.take(address);
    return writeMemory(address, original);
}

bool CoreControl::addWatchpoint(quint32 address, quint32 length, Watch kind)
{
    const int bits = maskBits(length);
    // The comparator ignores the low address bits, so the range must start on a multiple of its
    // length: 4 bytes at 0x20000006 are refused (6 & 3 is 2), at 0x20000008 accepted.
    if (bits < 0 || (address & (length - 1)) != 0)
        return false;
    for (int i = 0; i < dwtSlots.size(); ++i) {
        if (dwtSlots[i].used)
            continue;
        // The function register arms the comparator and is therefore written last, once address
        // and mask are in place.
        if (!access.writeMemory(comparatorAddress(i, 0), address) ||
            !access.writeMemory(comparatorAddress(i, kDwtMaskOffset), static_cast<quint32>(bits)) ||
            !access.writeMemory(comparatorAddress(i, kDwtFunctionOffset), dwtFunction(kind)))
            return false;
        dwtSlots[i] = {address, length, kind, true};
        return true;
    }
    return false;
}

// Address, length and kind must all match what was added. An unknown watchpoint counts as removed.
bool CoreControl::removeWatchpoint(quint32 address, quint32 length, Watch kind)
{
    for (int i = 0; i < dwtSlots.size(); ++i) {
        const Watchpoint& w = dwtSlots[i];
        if (w.used && w.address == address && w.length == length && w.kind == kind) {
            dwtSlots[i].used = false;
            return access.writeMemory(comparatorAddress(i, kDwtFunctionOffset), 0);
        }
    }
    return true;
}

bool CoreControl::watchpointHit(WatchHit& hit)
{
    bool found = false;
    // Every MATCHED flag is read (and so cleared), the first one set names the hit.
    for (int i = 0; i < dwtSlots.size(); ++i) {
        if (!dwtSlots[i].used)
            continue;
        quint32 function = 0;
        // The test of found comes last, so that the read still happens for the comparators after
        // the first hit.
        if (access.readMemory(comparatorAddress(i, kDwtFunctionOffset), function) && (function & kDwtFunctionMatched) &&
            !found) {
            hit = {dwtSlots[i].address, dwtSlots[i].kind};
            found = true;
        }
    }
    return found;
}

// MMFAR and BFAR hold a fault address only while their valid bits in CFSR are set. The first
// failed read ends the chain, leaving the later fields as the caller passed them.
bool CoreControl::readFaults(FaultStatus& status)
{
    return access.readMemory(kCfsr, status.cfsr) && access.readMemory(kHfsr, status.hfsr) &&
           access.readMemory(kMmfar, status.mmfar) && access.readMemory(kBfar, status.bfar);
}
