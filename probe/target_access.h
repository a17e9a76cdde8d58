#pragma once

// Target memory through MEM-AP 0 (single words, 64-bit pairs, byte lanes, block transfers and
// byte arrays), raw debug-port and access-port registers, and the core's debug registers
// (halt, run, core register transfers), over one probe link.
//
// The lock policy. The target-access lock keeps a multi-command sequence of one thread
// (CSW/TAR/DRW over several reports, halt-transfer-run, an SWO poll) from being split by the
// other thread's. It is always taken before the link lock, never while holding it. One naming
// rule: a member whose name ends in `Locked` takes the lock itself for its whole sequence; every
// other member takes no lock, and a caller whose sequence must not be split holds sequenceLock()
// around it. A single report (readMemory, writeMemory, the DP/AP registers) needs none: the link
// never splits one.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <mutex>

class DapLink;
class TransferBatch;
struct TransferSequence;

class TargetAccess
{
public:
    // What the access asks of the layers above it.
    struct Hooks
    {
        // A block transfer's progress: percent, and a text (empty: the shown text stays).
        std::function<void(char percent, const QString& text)> progress;
        // A long read stops at its next window or report when this answers true.
        std::function<bool()> stopRequested;
        // A DHCSR poll failed: the debug port is out of step and is brought up again.
        std::function<void()> resynchronise;
    };

    TargetAccess(DapLink& link, Hooks hooks);
    TargetAccess(const TargetAccess&) = delete;
    TargetAccess& operator=(const TargetAccess&) = delete;

    std::mutex& sequenceLock() { return lock; }
    // The probe still holds its link (it is dropped when the probe stops answering).
    bool linked() const;
    // Where the access port's TAR increment wraps (bytes, a power of two): array writes keep
    // their blocks inside it. 1 KB, the least any access port offers, until the core is known.
    static constexpr quint32 kMinimumIncrementWindow = 1024;
    void setAutoIncrementWindow(quint32 bytes) { incrementWindow = bytes; }

    // ---- memory ---------------------------------------------------------------------------
    bool readMemory(quint32 address, quint32& word);
    bool writeMemory(quint32 address, quint32 word);
    bool readPairLocked(quint32 address, quint64& value);
    bool writePairLocked(quint32 address, quint32 low, quint32 high);
    // The word's byte lane of the address moved to (or from) the low bits.
    bool readLaneLocked(quint32 address, quint32& value);
    bool writeLaneLocked(quint32 address, quint32 word);
    // The bits of `mask` in the lane's word set to those of `bits`, the others kept, read and
    // written under one hold of the lock: no other write lands between the two. Nothing is
    // written when the read fails.
    bool modifyLaneLocked(quint32 address, quint32 mask, quint32 bits);
    // Block transfers answer (or stop at) the bytes moved; progress reports through the hook.
    quint32 readBlock(quint32 address, quint32 byteCount, quint32* words, bool progress);
    bool writeBlock(quint32 address, quint32 byteCount, const quint32* words, bool progress);
    QByteArray readArray(quint32 address, quint32 byteCount, bool progress);
    QByteArray readArrayLocked(quint32 address, quint32 byteCount);
    // Progress from fromPercent to toPercent; none when they are equal.
    bool writeArray(quint32 address, const QByteArray& bytes, int fromPercent, int toPercent);
    // A batch (probe/transfer_batch.h) run back to back, every report full: a loader call's
    // start or answer, a poll of a running target (one exchange for a ring's data, its read
    // offset and the next write offset). False when a transfer failed, with nothing of the reads
    // to rely on.
    bool runBatch(TransferBatch& batch);
    bool runBatchLocked(TransferBatch& batch);
    bool readDpAp(bool ap, quint32 reg, quint32& value);
    bool writeDpAp(bool ap, quint32 reg, quint32 value);

    // ---- the core ---------------------------------------------------------------------------
    bool isHalted();
    bool haltCore();
    bool resumeCore();
    // Halt, transfer, run again.
    bool readCoreRegisterLocked(quint32 reg, quint32& value);
    bool writeCoreRegisterLocked(quint32 reg, quint32 value);
    // Raw register transfers for a core that is already halted: no halt, no wait.
    bool writeHaltedCoreRegister(quint8 reg, quint32 value);
    bool readHaltedCoreRegister(quint8 reg, quint32& value);
    // Several registers of a halted core in as few reports as the packet allows (the debug
    // registers through the access port's banked data registers); false when one failed.
    bool readHaltedCoreRegisters(const QVector<quint8>& regs, QVector<quint32>& values);
    // A BKPT or a branch-to-self planted at the address, trace enabled.
    void setBreakInstruction(quint32 address);
    void setLoopInstruction(quint32 address);

private:
    // Runs single transfers in as few DAP_Transfer reports as the packet allows, calling
    // beforeReport with the transfers done so far (false from it ends the run there); stops at
    // a failed report (after the abort). Answers the transfers done, all of them on success.
    int runTransfers(TransferSequence& sequence, const std::function<bool(int)>& beforeReport = {});
    bool stopRequested() const;
    bool setBlockAddress(quint32 address);
    bool failedBlockWrite(quint32 address, quint32 bytesDone);
    quint32 failedBlockRead(quint32 at, quint32 bytesDone);
    quint32 readWindows(quint32 address, quint32 byteCount, char* into, bool progress);
    quint32 readStream(quint32 address, quint32 byteCount, char* into, bool progress);
    bool wholeWordsAround(quint32 address, const QByteArray& bytes, QVector<quint32>& words);
    void plantInstruction(quint32 address, quint16 instruction);

    DapLink& link;
    Hooks hooks;
    std::atomic<quint32> incrementWindow{kMinimumIncrementWindow};
    std::mutex lock;  // not a QMutex: ThreadSanitizer cannot see a contended QMutex hand over
};
