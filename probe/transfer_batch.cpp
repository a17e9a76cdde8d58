/*
 * Turns accesses to memory and core registers into one flat list of request and value pairs, which
 * goes out only when the batch is run. A read answers a position in that list, and once the run
 * has filled in the values its words are picked out from there. A flag remembers whether the last
 * CSW queued selects single accesses, so CSW is queued again only at the start or after a streamed
 * block.
 */
#include "probe/transfer_batch.h"

#include "probe/arm_debug.h"
#include "probe/dap_commands.h"

using namespace armdbg;

void TransferBatch::noteAddress(quint32 address)
{
    if (isEmpty())
        first = address;
}

void TransferBatch::useSingleAccesses()
{
    if (singleCsw)
        return;
    sequence.add(dap::kReqCswWrite, kCswSingle);
    singleCsw = true;
}

void TransferBatch::append(const TransferSequence& stream)
{
    sequence.requests += stream.requests;
    sequence.values += stream.values;
    singleCsw = false;
}

void TransferBatch::writeWord(quint32 address, quint32 word)
{
    noteAddress(address);
    useSingleAccesses();
    sequence.add(dap::kReqTarWrite, address);
    sequence.add(dap::kReqDrwWrite, word);
}

void TransferBatch::writeCoreRegister(quint8 reg, quint32 value)
{
    writeWord(kDcrdr, value);
    writeWord(kDcrsr, reg | kDcrsrWrite);
}

// The position is taken after the setup transfers: in an empty batch CSW, TAR, DRW and TAR fill
// entries 0 to 3, and the read is entry 4.
TransferBatch::Read TransferBatch::readCoreRegister(quint8 reg)
{
    writeWord(kDcrsr, reg);
    sequence.add(dap::kReqTarWrite, kDcrdr);
    const Read read{sequence.requests.size(), 1};
    sequence.add(dap::kReqDrwRead, 0);
    return read;
}

void TransferBatch::writeWords(quint32 address, const QVector<quint32>& words)
{
    noteAddress(address);
    append(streamTransfers(address, static_cast<quint32>(words.size()), words.constData()));
}

TransferBatch::Read TransferBatch::readWords(quint32 address, quint32 count)
{
    if (count == 0)
        return {sequence.requests.size(), 0};
    noteAddress(address);
    const int at = sequence.requests.size();
    append(streamTransfers(address, count, nullptr));
    return {at, static_cast<int>(count)};
}

void TransferBatch::run() { writeWord(kDhcsr, kDhcsrRun); }

QVector<quint32> TransferBatch::words(const Read& read) const
{
    QVector<quint32> values;
    values.reserve(read.count);
    // Steps over the entries that are not DRW reads, since a stream may set TAR again between its
    // words.
    for (int at = read.first; values.size() < read.count; ++at) {
        if (sequence.requests[at] == dap::kReqDrwRead)
            values.append(sequence.values[at]);
    }
    return values;
}

quint32 TransferBatch::word(const Read& read, int index) const { return words(read).value(index); }
