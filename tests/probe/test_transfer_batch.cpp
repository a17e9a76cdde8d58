// What a transfer batch puts on the wire: the single transfers its accesses stand for, with CSW
// written only where the access size or the increment changes, and the reads' values picked out
// of the answer.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/transfer_batch.h"

using namespace armdbg;
using namespace dap;

namespace {

using Transfers = std::vector<std::pair<quint8, quint32>>;

Transfers transfersOf(TransferBatch& batch)
{
    Transfers out;
    const TransferSequence& sequence = batch.transfers();
    for (int i = 0; i < sequence.requests.size(); ++i)
        out.emplace_back(sequence.requests[i], sequence.requests[i] == kReqDrwRead ? 0 : sequence.values[i]);
    return out;
}

// The probe's answer: each read slot gets the value given for it, in order.
void answer(TransferBatch& batch, const std::vector<quint32>& reads)
{
    TransferSequence& sequence = batch.transfers();
    size_t next = 0;
    for (int i = 0; i < sequence.requests.size(); ++i) {
        if (sequence.requests[i] == kReqDrwRead)
            sequence.values[i] = reads.at(next++);
    }
}

}  // namespace

// A loader call's start: CSW for single accesses once for the registers, auto-increment for the
// parameter block, single accesses again for the planted word, and the core's start last.
TEST(TransferBatch, LoaderCallStart)
{
    TransferBatch batch;
    batch.writeCoreRegister(kCoreRegisterSp, 0x20001000);
    batch.writeCoreRegister(kCoreRegisterPc, 0x20000101);
    batch.writeWords(0x20000800, {1, 2, 3});
    batch.writeWord(0x20000040, 0xBE00BE00);
    batch.writeWord(kDemcr, kDemcrTraceEnable);
    batch.run();
    const Transfers expected{
        {kReqCswWrite, kCswSingle},
        {kReqTarWrite, kDcrdr},
        {kReqDrwWrite, 0x20001000},
        {kReqTarWrite, kDcrsr},
        {kReqDrwWrite, kCoreRegisterSp | kDcrsrWrite},
        {kReqTarWrite, kDcrdr},
        {kReqDrwWrite, 0x20000101},
        {kReqTarWrite, kDcrsr},
        {kReqDrwWrite, kCoreRegisterPc | kDcrsrWrite},
        {kReqCswWrite, kCswBlock},
        {kReqTarWrite, 0x20000800},
        {kReqDrwWrite, 1},
        {kReqDrwWrite, 2},
        {kReqDrwWrite, 3},
        {kReqCswWrite, kCswSingle},
        {kReqTarWrite, 0x20000040},
        {kReqDrwWrite, 0xBE00BE00},
        {kReqTarWrite, kDemcr},
        {kReqDrwWrite, kDemcrTraceEnable},
        {kReqTarWrite, kDhcsr},
        {kReqDrwWrite, kDhcsrRun},
    };
    EXPECT_EQ(transfersOf(batch), expected);
    EXPECT_EQ(batch.firstAddress(), kDcrdr);
}

// A loader call's answer: the PC, then words of the parameter block; each read hands out its own
// values, and a read of no words adds nothing.
TEST(TransferBatch, ReadsPickTheirValues)
{
    TransferBatch batch;
    const TransferBatch::Read pc = batch.readCoreRegister(kCoreRegisterPc);
    const TransferBatch::Read none = batch.readWords(0x20000900, 0);
    const TransferBatch::Read block = batch.readWords(0x20000804, 2);
    const Transfers expected{
        {kReqCswWrite, kCswSingle}, {kReqTarWrite, kDcrsr}, {kReqDrwWrite, kCoreRegisterPc},
        {kReqTarWrite, kDcrdr},     {kReqDrwRead, 0},       {kReqCswWrite, kCswBlock},
        {kReqTarWrite, 0x20000804}, {kReqDrwRead, 0},       {kReqDrwRead, 0},
    };
    EXPECT_EQ(transfersOf(batch), expected);
    answer(batch, {0x20000123, 7, 8});
    EXPECT_EQ(batch.word(pc), 0x20000123u);
    EXPECT_TRUE(batch.words(none).isEmpty());
    EXPECT_EQ(batch.words(block), (QVector<quint32>{7, 8}));
    EXPECT_EQ(batch.word(block, 1), 8u);
}

// Runs of words one after another each set their CSW and TAR (a poll's data, offsets and input
// in one exchange), and a run across a 1 KB boundary writes TAR again there.
TEST(TransferBatch, RunsOfWordsEachSetTheirAddress)
{
    TransferBatch batch;
    const TransferBatch::Read data = batch.readWords(0x200003FC, 2);
    batch.writeWords(0x20002010, {5});
    const TransferBatch::Read offsets = batch.readWords(0x2000200C, 1);
    const Transfers expected{
        {kReqCswWrite, kCswBlock}, {kReqTarWrite, 0x200003FC}, {kReqDrwRead, 0},           {kReqTarWrite, 0x20000400},
        {kReqDrwRead, 0},          {kReqCswWrite, kCswBlock},  {kReqTarWrite, 0x20002010}, {kReqDrwWrite, 5},
        {kReqCswWrite, kCswBlock}, {kReqTarWrite, 0x2000200C}, {kReqDrwRead, 0},
    };
    EXPECT_EQ(transfersOf(batch), expected);
    answer(batch, {1, 2, 3});
    EXPECT_EQ(batch.words(data), (QVector<quint32>{1, 2}));
    EXPECT_EQ(batch.word(offsets), 3u);
    EXPECT_EQ(batch.firstAddress(), 0x200003FCu);
}
