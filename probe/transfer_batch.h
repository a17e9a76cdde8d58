#pragma once

// A batch of target accesses said by what they do (core registers of a halted core, words of
// memory, the start of the core), built into the single transfers of MEM-AP 0 that
// TargetAccess::runBatch sends back to back, in as few DAP_Transfer reports as the packet
// allows. Pure: building a batch sends nothing.
//
// A run of words sets CSW to auto-increment and TAR to its address (again at each 1 KB
// boundary); a single word or a register sets CSW to single accesses when the batch's last CSW
// was not that already.

#include <QVector>
#include <QtGlobal>

#include "probe/memory_plan.h"

class TransferBatch
{
public:
    // Where a read's words are found once the batch has run.
    struct Read
    {
        int first = 0;
        int count = 0;
    };

    // A register of a halted core: DCRDR := value, then DCRSR := register with the write bit.
    void writeCoreRegister(quint8 reg, quint32 value);
    // DCRSR := register, then DCRDR read.
    Read readCoreRegister(quint8 reg);
    // One word at an aligned address.
    void writeWord(quint32 address, quint32 word);
    // Consecutive words from an aligned address; a read of none adds nothing.
    void writeWords(quint32 address, const QVector<quint32>& words);
    Read readWords(quint32 address, quint32 count);
    // The core started: debug enabled, running. Put last, a batch that fails on the way never
    // starts a core half set up.
    void run();

    // After the run: the words of a read.
    quint32 word(const Read& read, int index = 0) const;
    QVector<quint32> words(const Read& read) const;
    // The address of the first access (for a failure's debug line).
    quint32 firstAddress() const { return first; }
    bool isEmpty() const { return sequence.requests.isEmpty(); }

    // The transfers as they go out; the run puts the read values in.
    TransferSequence& transfers() { return sequence; }

private:
    void useSingleAccesses();
    void noteAddress(quint32 address);
    void append(const TransferSequence& stream);

    TransferSequence sequence;
    bool singleCsw = false;  // the last CSW written selects single accesses
    quint32 first = 0;
};
