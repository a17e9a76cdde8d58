// Piece and window plans of block transfers, byte lanes and progress arithmetic.

#include <gtest/gtest.h>

#include "probe/dap_commands.h"
#include "probe/memory_plan.h"

namespace {

// Window starts and piece sizes in order, for comparing whole plans.
std::vector<std::vector<quint32>> shape(const QVector<MemoryWindow>& plan)
{
    std::vector<std::vector<quint32>> out;
    for (const MemoryWindow& w : plan) {
        std::vector<quint32> row{w.address};
        for (const MemoryPiece& p : w.pieces)
            row.push_back(p.bytes);
        out.push_back(row);
    }
    return out;
}

using Shape = std::vector<std::vector<quint32>>;

}  // namespace

TEST(MemoryPlan, PieceSizesFollowThePacketSize)
{
    EXPECT_EQ(readPieceBytes(64), 56u);
    EXPECT_EQ(readPieceBytes(512), 504u);
    EXPECT_EQ(readPieceBytes(1024), 1016u);
    EXPECT_EQ(writePieceBytes(64), 56u);
    EXPECT_EQ(readPieceBytes(8), 0u);
    EXPECT_TRUE(planBlockRead(0x20000000, 64, 8).isEmpty()) << "nothing fits: nothing planned";
    EXPECT_TRUE(planBlockWrite(0x20000000, 64, 4).isEmpty());
}

TEST(MemoryPlan, BlockReadExamples)
{
    EXPECT_EQ(shape(planBlockRead(0x20000400, 20, 64)), (Shape{{0x20000400, 20}}));
    EXPECT_EQ(planBlockRead(0x20000400, 20, 64).first().pieces.first().words(), 5);
    // 8 bytes below a boundary: those 8, then TAR again at the boundary.
    EXPECT_EQ(shape(planBlockRead(0x200003F8, 40, 64)), (Shape{{0x200003F8, 8}, {0x20000400, 32}}));
    // A whole window at P = 64: 18 pieces of 56 and one of 16; the next window on.
    Shape expected{{0x20000000}};
    for (int i = 0; i < 18; ++i)
        expected[0].push_back(56);
    expected[0].push_back(16);
    expected.push_back({0x20000400, 4});
    EXPECT_EQ(shape(planBlockRead(0x20000000, 1028, 64)), expected);
    // Ten bytes: the last piece counts 10 bytes in 3 words.
    const MemoryPiece tail = planBlockRead(0x20000000, 10, 64).first().pieces.first();
    EXPECT_EQ(tail.bytes, 10u);
    EXPECT_EQ(tail.words(), 3);
    EXPECT_TRUE(planBlockRead(0x20000000, 0, 64).isEmpty());
}

TEST(MemoryPlan, BlockWriteExamples)
{
    // 300 bytes at P = 64: four pieces of 56 and a fill-up of 32 under one TAR, then 44.
    EXPECT_EQ(shape(planBlockWrite(0x20000000, 300, 64)), (Shape{{0x20000000, 56, 56, 56, 56, 32}, {0x20000100, 44}}));
    // A short fill-up is the remainder of the data.
    const QVector<MemoryWindow> plan = planBlockWrite(0x20000000, 240, 64);
    EXPECT_EQ(shape(plan), (Shape{{0x20000000, 56, 56, 56, 56, 16}}));
    EXPECT_TRUE(plan.first().pieces.last().remainder);
    EXPECT_FALSE(plan.first().pieces.last().progress);
    // Above 256 bytes per piece the window itself is the piece.
    EXPECT_EQ(shape(planBlockWrite(0x20000000, 600, 1024)),
              (Shape{{0x20000000, 256}, {0x20000100, 256}, {0x20000200, 88}}));
    // Start off a 1 KB boundary: the first segment runs to it in D-byte pieces.
    EXPECT_EQ(shape(planBlockWrite(0x200003C0, 100, 64)), (Shape{{0x200003C0, 56, 8}, {0x20000400, 36}}));
}

// Every plan covers the range exactly once, in order, with pieces a report can carry, never
// letting the access port's address run across a 1 KB boundary (the auto-increment limit).
TEST(MemoryPlan, PlansCoverTheRangeWithinReportsAndWindows)
{
    for (const quint16 packet : {16, 64, 512, 1024}) {
        const quint16 limit = dap::transferBlockLimit(packet);
        for (const quint32 start : {0x20000000u, 0x20000004u, 0x200003F8u, 0x200003FCu, 0x20000100u, 0x20000200u}) {
            for (const quint32 length : {1u, 3u, 4u, 8u, 255u, 256u, 1020u, 1024u, 1025u, 3000u, 4096u}) {
                for (const bool write : {false, true}) {
                    const QVector<MemoryWindow> plan =
                        write ? planBlockWrite(start, length, packet) : planBlockRead(start, length, packet);
                    quint32 next = 0;
                    for (const MemoryWindow& w : plan) {
                        ASSERT_EQ(w.address, start + next);
                        const quint32 windowLimit = (write && !w.firstSegment) ? kWriteWindowBytes : kReadWindowBytes;
                        ASSERT_LE(w.bytes(), windowLimit);
                        ASSERT_LE((w.address % 1024) + w.bytes(), 1024u) << "crosses a 1 KB boundary";
                        for (const MemoryPiece& p : w.pieces) {
                            ASSERT_EQ(p.offset, next);
                            ASSERT_GT(p.bytes, 0u);
                            ASSERT_LE(p.words(), limit);
                            next += p.bytes;
                        }
                    }
                    ASSERT_EQ(next, length) << "packet " << packet << " start " << start << " write " << write;
                }
            }
        }
    }
}

TEST(MemoryPlan, ByteLaneRotation)
{
    EXPECT_EQ(rotateFromLane(0x44332211, 0x20000000), 0x44332211u);
    EXPECT_EQ(rotateFromLane(0x44332211, 0x20000001), 0x11443322u);
    EXPECT_EQ(rotateFromLane(0x44332211, 0x20000002) & 0xFFFF, 0x4433u) << "upper half-word";
    EXPECT_EQ(rotateFromLane(0x44332211, 0x20000003) & 0xFF, 0x44u);
    EXPECT_EQ(rotateToLane(0x000000AB, 0x20000001), 0x0000AB00u);
    EXPECT_EQ(rotateToLane(0x11223344, 0x20000001), 0x22334411u);
    for (quint32 a = 0; a < 4; ++a)
        EXPECT_EQ(rotateFromLane(rotateToLane(0xCAFEF00D, a), a), 0xCAFEF00Du);
}

TEST(MemoryPlan, ProgressPercents)
{
    EXPECT_EQ(blockProgress(300, 300), 0);
    EXPECT_EQ(blockProgress(244, 300), 19);  // 100 - 81.33 truncated
    EXPECT_EQ(blockProgress(0, 300), 100);
    EXPECT_EQ(bandProgress(1000, 1000, 10, 90), 10);
    EXPECT_EQ(bandProgress(500, 1000, 10, 90), 50);
    EXPECT_EQ(bandProgress(333, 1000, 10, 90), 63);  // 90 - 26.64
    EXPECT_EQ(bandProgress(0, 0, 10, 90), 90);
}

// DAP_Transfer reports: the request and the answer each within the packet, at most 255
// transfers; a write carries 5 request bytes, a read 1 request and 4 answer bytes.
TEST(MemoryPlan, TransferReportsFitBothWays)
{
    const QVector<quint8> reads(40, dap::kReqDrwRead), writes(40, dap::kReqDrwWrite);
    EXPECT_EQ(planTransferReports(reads, 64), (QVector<int>{15, 15, 10})) << "answers of 3 + 4 x 15 bytes";
    EXPECT_EQ(planTransferReports(writes, 64), (QVector<int>{12, 12, 12, 4})) << "requests of 3 + 5 x 12 bytes";
    EXPECT_EQ(planTransferReports(QVector<quint8>(600, dap::kReqDrwRead), 1024), (QVector<int>{255, 255, 90}));
    EXPECT_TRUE(planTransferReports(reads, 6).isEmpty()) << "no read fits";
    EXPECT_TRUE(planTransferReports({}, 64).isEmpty());
}

// A stream writes TAR first and again at every 1 KB boundary, never elsewhere.
TEST(MemoryPlan, StreamWritesTarAtEveryKilobyte)
{
    const TransferSequence stream = streamTransfers(0x200003F8, 260, nullptr);
    QVector<quint32> tars;
    for (int i = 0; i < stream.requests.size(); ++i)
        if (stream.requests[i] == dap::kReqTarWrite)
            tars << stream.values[i];
    EXPECT_EQ(tars, (QVector<quint32>{0x200003F8, 0x20000400, 0x20000800}));
    EXPECT_EQ(stream.requests.first(), dap::kReqCswWrite);
    EXPECT_EQ(stream.requests.count(dap::kReqDrwRead), 260);
}

namespace {

// The reports of an array write, and whether each block stays inside the window its report
// before it left TAR in.
struct WriteCheck
{
    int reports = 0;
    quint32 wordsWritten = 0;
    bool blocksInWindows = true;
    bool everyWordAtItsAddress = true;
};

WriteCheck checkWritePlan(quint32 address, quint32 words, quint16 packet, quint32 window)
{
    std::vector<quint32> data(words);
    for (quint32 i = 0; i < words; ++i)
        data[i] = i;
    const ArrayWritePlan plan(address, words, packet, window);
    WriteCheck check;
    // Replays the access port: TAR after each transfer, wrapping inside the window.
    quint32 tar = 0;
    bool tarKnown = false;
    const auto writeWord = [&](quint32 value) {
        check.everyWordAtItsAddress = check.everyWordAtItsAddress && tarKnown && tar == address + 4 * value;
        tar = (tar & ~(window - 1)) | ((tar + 4) & (window - 1));
        ++check.wordsWritten;
    };
    for (const WriteStep& step : plan.steps()) {
        ++check.reports;
        if (step.block) {
            check.blocksInWindows = check.blocksInWindows && step.words <= dap::transferBlockLimit(packet) &&
                                    (address + 4 * step.firstWord) % window + 4 * step.words <= window;
            for (quint32 i = 0; i < step.words; ++i)
                writeWord(data[step.firstWord + i]);
            continue;
        }
        const TransferSequence transfers = plan.transfers(step, data.data());
        EXPECT_EQ(planTransferReports(transfers.requests, packet).size(), 1) << "one report per step";
        for (int i = 0; i < transfers.requests.size(); ++i) {
            if (transfers.requests[i] == dap::kReqTarWrite) {
                tar = transfers.values[i];
                tarKnown = true;
            } else if (transfers.requests[i] == dap::kReqDrwWrite) {
                writeWord(transfers.values[i]);
            }
        }
    }
    return check;
}

}  // namespace

// Every word lands at its own address through the wrapping TAR, at every packet size, window,
// start and length around window and report edges; and at the probes' packet sizes no plan
// takes more reports than the plain stream of single transfers.
TEST(MemoryPlan, ArrayWritesLandEveryWordWithinTheWindows)
{
    const std::vector<quint32> data(5000, 0);
    EXPECT_TRUE(ArrayWritePlan(0x20000000, 4, 16, 1024).steps().isEmpty()) << "CSW, TAR and a word fit no report";
    for (const quint16 packet : {18, 24, 64, 512, 1024}) {
        for (const quint32 window : {1024u, 4096u}) {
            for (const quint32 start : {0x20000000u, 0x20000004u, 0x20000FF8u, 0x200003FCu, 0x20000C10u}) {
                for (const quint32 words :
                     {1u, 2u, 13u, 14u, 203u, 204u, 254u, 255u, 256u, 1023u, 1024u, 1025u, 5000u}) {
                    const WriteCheck check = checkWritePlan(start, words, packet, window);
                    ASSERT_EQ(check.wordsWritten, words) << packet << " " << window << " " << start;
                    ASSERT_TRUE(check.blocksInWindows) << packet << " " << window << " " << start << " " << words;
                    ASSERT_TRUE(check.everyWordAtItsAddress) << packet << " " << window << " " << start << " " << words;
                    const int stream =
                        planTransferReports(streamTransfers(start, words, data.data()).requests, packet).size();
                    ASSERT_TRUE(packet < 64 || check.reports <= stream)
                        << packet << " " << window << " " << start << " " << words;
                }
            }
        }
    }
}

// At 1024-byte reports a 4 KB window takes a block of 254 words per report and one report of
// single transfers for its TAR with the words around it; a 1 KB window leaves too little room for
// blocks to pay, and the words go as a plain stream.
TEST(MemoryPlan, ArrayWriteReportsAtLargePackets)
{
    const struct
    {
        quint16 packet;
        quint32 window;
        quint32 kilobytes;
        int reports;
    } cases[] = {
        {1024, 4096, 4, 5},  {1024, 4096, 16, 17}, {1024, 4096, 64, 68}, {1024, 1024, 16, 20},
        {512, 4096, 16, 34}, {512, 1024, 16, 36},  {64, 4096, 16, 294},  {64, 1024, 16, 297},
    };
    for (const auto& c : cases) {
        const ArrayWritePlan plan(0x20000000, c.kilobytes * 256, c.packet, c.window);
        EXPECT_EQ(plan.steps().size(), c.reports) << c.packet << " " << c.window << " " << c.kilobytes;
    }
    const ArrayWritePlan plan(0x20000000, 1024, 1024, 4096);
    const QVector<WriteStep> expected{
        {0, 202, false}, {202, 254, true}, {456, 254, true}, {710, 254, true}, {964, 60, true}};
    EXPECT_EQ(plan.steps(), expected);
}
