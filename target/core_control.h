#pragma once

// Run control of a connected Cortex-M core for a debugger: halt, resume, single step and reset,
// what stopped the core, its registers, breakpoints (FPB comparators for code in the code region,
// BKPT planted elsewhere), watchpoints (DWT comparators), the fault status and memory. All of it
// through TargetAccess; one thread, no sequence lock needed (nothing else uses the probe).

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <QtGlobal>

class TargetAccess;

class CoreControl
{
public:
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

    explicit CoreControl(TargetAccess& access);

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

    TargetAccess& access;
    bool v6m = false;
    bool interruptsMasked = false;
    quint32 demcr = 0;
    static constexpr quint32 kFree = 0xFFFFFFFF;  // no instruction lies at an odd address
    QVector<quint32> fpbSlots;                    // each comparator's breakpoint address, or kFree
    QVector<Watchpoint> dwtSlots;
    QMap<quint32, QByteArray> planted;  // software breakpoints: the half-word each replaced
};
