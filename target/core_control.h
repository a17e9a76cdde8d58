#pragma once

// Run control of a connected Cortex-M core. For the tasks: the reset request with its wait, the
// halt after it with the second attempt when the first did not halt the core, and the restart
// after the loader. For a debugger: halt, resume, single step and reset, what stopped the core,
// its registers, breakpoints (FPB comparators for code in the code region, BKPT planted
// elsewhere), watchpoints (DWT comparators), the fault status and memory. All of it through
// TargetAccess (and the connection for the port and the reset line), on the thread that owns the
// target at the time: no sequence lock is taken.

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <QtGlobal>

class TargetAccess;
class TargetConnection;

class CoreControl
{
public:
    // How much of a reset request goes to the debug log.
    enum class ResetLog { Silent, Writes, WritesAndReadBack };
    // Taken: SYSRESETREQ written and cleared again; NotRequested: the AIRCR write failed; Stuck:
    // SYSRESETREQ still set after 4000 ms.
    enum class ResetRequest { Taken, NotRequested, Stuck };
    // After a reset request. PortFailed: the second attempt could not connect the port again.
    enum class ResetHalt { Halted, HaltedBySecondAttempt, NotHalted, ResetStuck, PortFailed };
    enum class Poll { Running, Halted, LockedUp, Failed };
    enum class Watch { Write, Read, Access };
    struct WatchHit
    {
        quint32 address = 0;
        Watch kind = Watch::Write;
    };
    struct FaultStatus
    {
        quint32 cfsr = 0;
        quint32 hfsr = 0;
        quint32 mmfar = 0;
        quint32 bfar = 0;
    };

    CoreControl(TargetAccess& access, TargetConnection& connection);

    // ---- reset, halt and restart for the tasks ------------------------------------------
    // Debug enabled, the reset vector caught, SYSRESETREQ; then the wait for the reset.
    ResetRequest requestReset(ResetLog log);
    // The halt requested and confirmed; a core that did not halt (or was never reset) gets the
    // port switched to SWD again and the reset repeated, and halts at the reset vector.
    ResetHalt haltAfterReset(ResetRequest first);
    // After the loader: the core runs (the sign-off routine with it), is reset and runs on with
    // debug off. False when the probe did not take the writes.
    bool restartAfterLoader();
    // The restart after the loader and a pulse on the reset line: the chip starts its firmware
    // afresh, the RAM the loader took given back.
    void restartChip();

    // Halts the core and learns its units (architecture, FPB and DWT comparators); every
    // comparator starts free. With catchHardFault a HardFault halts the core on entry.
    bool attach(bool catchHardFault);
    // Every breakpoint and watchpoint removed, vector catch off, the core running free.
    bool detach();
    bool armv6m() const { return v6m; }

    bool halt();
    bool resume();
    // One instruction with interrupts kept out; true once the core has halted again.
    bool step();
    Poll poll();
    // The reasons of the halts since the last resume (DFSR bits; steps add theirs).
    bool haltReasons(quint32& dfsr);
    // SYSRESETREQ; halted at the reset vector, or running.
    bool reset(bool haltAfter);

    // Core register numbers as DCRSR selects them.
    bool readRegisters(const QVector<quint8>& regs, QVector<quint32>& values);
    bool writeRegister(quint8 reg, quint32 value);

    QByteArray readMemory(quint32 address, quint32 length);
    bool writeMemory(quint32 address, const QByteArray& bytes);

    // Hardware breakpoints take a free FPB comparator (code region only); software ones plant
    // BKPT and keep the half-word they replaced. False when none is free or the write failed.
    bool addBreakpoint(quint32 address, bool hardware);
    bool removeBreakpoint(quint32 address, bool hardware);
    bool isSoftwareBreakpoint(quint32 address) const { return planted.contains(address); }
    bool isHardwareBreakpoint(quint32 address) const { return fpbSlots.contains(address); }
    int hardwareBreakpoints() const { return fpbSlots.size(); }
    int watchpoints() const { return dwtSlots.size(); }
    // `length` a power of two, `address` aligned to it; false when no comparator is free.
    bool addWatchpoint(quint32 address, quint32 length, Watch kind);
    bool removeWatchpoint(quint32 address, quint32 length, Watch kind);
    // The comparator that stopped the core; false when none says so.
    bool watchpointHit(WatchHit& hit);
    // Breakpoints and watchpoints out of the way of a loader run.
    bool clearAll();

    bool readFaults(FaultStatus& status);

private:
    struct Watchpoint
    {
        quint32 address = 0;
        quint32 length = 0;
        Watch kind = Watch::Write;
        bool used = false;
    };

    bool writeDemcr(quint32 value);
    bool waitHalted();
    // SYSRESETREQ reads 0 within 4000 ms; false at once when the probe has gone.
    bool waitResetReleased();
    ResetHalt secondAttempt();

    TargetAccess& access;
    TargetConnection& connection;
    bool v6m = false;
    bool interruptsMasked = false;
    quint32 demcr = 0;
    static constexpr quint32 kFree = 0xFFFFFFFF;  // no instruction lies at an odd address
    QVector<quint32> fpbSlots;                    // each comparator's breakpoint address, or kFree
    QVector<Watchpoint> dwtSlots;
    QMap<quint32, QByteArray> planted;  // software breakpoints: the half-word each replaced
};
