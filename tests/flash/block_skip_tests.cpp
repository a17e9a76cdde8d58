#include <gtest/gtest.h>

#include "image/block_checksum.h"
#include "loader/block_skip.h"
#include "loader/flash_plan.h"

namespace {
FlashLoaderInfo describe()
{
    FlashLoaderInfo info;
    info.flash_base = 0x08000000;
    info.blocks[0] = {4, 0x100};
    info.groupCount = 1;
    info.totalBlocks = 4;
    info.totalSize = 0x400;
    info.page = 0x100;
    info.writeUnit = 8;
    return info;
}

// Two segments in block 0 (separate steps), one across blocks 1 and 2, a RAM segment.
ImageSegments sampleImage()
{
    return {{0x08000010, QByteArray(8, '\x11')},
            {0x08000080, QByteArray(8, '\x22')},
            {0x080001F0, QByteArray(0x20, '\x33')},
            {0x20000000, QByteArray(8, '\x44')}};
}

QByteArray erased(int size) { return QByteArray(size, '\xFF'); }
}  // namespace

// A block's expected bytes are every flash step's bytes in it and 0xFF elsewhere: the chip as
// a full program (erase of whole blocks, then the writes) leaves it.
TEST(BlockSkip, ExpectsTheStepsBytesAndErasedBytesElsewhere)
{
    const FlashLoaderInfo info = describe();
    const ImageSegments image = sampleImage();
    const blockChecksum::Seeds seeds{0x1234, 0x5678};
    const QVector<PlannedBlock> blocks = plannedBlocks(info, planProgram(info, false, image), image, seeds);
    ASSERT_EQ(blocks.size(), 3);

    QByteArray block0 = erased(0x100);
    block0.replace(0x10, 8, image[0].data);
    block0.replace(0x80, 8, image[1].data);
    QByteArray block1 = erased(0x100);
    block1.replace(0xF0, 0x10, QByteArray(0x10, '\x33'));
    QByteArray block2 = erased(0x100);
    block2.replace(0, 0x10, QByteArray(0x10, '\x33'));
    const QByteArray expected[] = {block0, block1, block2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].block, static_cast<quint32>(i));
        EXPECT_EQ(blocks[i].address, 0x08000000u + 0x100u * i);
        EXPECT_EQ(blocks[i].expected, blockChecksum::of(expected[i], blocks[i].address, seeds)) << i;
        EXPECT_EQ(blocks[i].blank, blockChecksum::of(erased(0x100), blocks[i].address, seeds));
    }
}

TEST(BlockSkip, MatchingBeforeBlank)
{
    QVector<PlannedBlock> blocks(3);
    for (int i = 0; i < 3; ++i)
        blocks[i] = {static_cast<quint32>(i), 0, 0x100, 0x1000u + i, 0xB1A4C};
    blocks[2].expected = 0xB1A4C;  // the image wants this block erased
    const BlockComparison comparison = compareBlocks(blocks, {0x1000, 0xB1A4C, 0xB1A4C});
    EXPECT_EQ(comparison.matching, QSet<quint32>({0, 2}));
    EXPECT_EQ(comparison.blank, QSet<quint32>({1}));
}

TEST(BlockSkip, RunsLeaveOutSkippedBlocks)
{
    const FlashLoaderInfo info = describe();
    struct Case
    {
        quint32 address, size;
        QSet<quint32> skipped;
        QVector<WriteRun> runs;
    };
    const Case cases[] = {
        {0x08000010, 0x3E0, {}, {{0x08000010, 0, 0x3E0, 0, 3}}},
        {0x08000010, 0x3E0, {1, 2}, {{0x08000010, 0, 0xF0, 0, 0}, {0x08000300, 0x2F0, 0xF0, 3, 3}}},
        {0x08000010, 0x3E0, {0, 3}, {{0x08000100, 0xF0, 0x200, 1, 2}}},
        {0x080001F0, 0x20, {1}, {{0x08000200, 0x10, 0x10, 2, 2}}},
        {0x080001F0, 0x20, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        const QVector<WriteRun> runs = runsToWrite(info, c.address, c.size, c.skipped);
        ASSERT_EQ(runs.size(), c.runs.size()) << std::hex << c.address;
        for (int i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].address, c.runs[i].address);
            EXPECT_EQ(runs[i].offset, c.runs[i].offset);
            EXPECT_EQ(runs[i].size, c.runs[i].size);
            EXPECT_EQ(runs[i].firstBlock, c.runs[i].firstBlock);
            EXPECT_EQ(runs[i].lastBlock, c.runs[i].lastBlock);
        }
    }
}

// Pieces alternate between the halves, the first in the second half after an erase list.
TEST(BlockSkip, WriteTurnsAlternateHalves)
{
    const FlashLoaderInfo info = describe();
    WriteTurns turns = planWriteTurns(info, 0x08000000, QByteArray(0x300, '\x55'), 0x200);
    EXPECT_EQ(turns.half, 0x100u);
    ASSERT_EQ(turns.plan.pieces.size(), 3);
    EXPECT_EQ(turns.bufferOffset(0), 0u);
    EXPECT_EQ(turns.bufferOffset(1), 0x100u);
    EXPECT_EQ(turns.bufferOffset(2), 0u);
    turns.firstSlot = 1;
    EXPECT_EQ(turns.bufferOffset(0), 0x100u);
    EXPECT_EQ(turns.bufferOffset(1), 0u);
    EXPECT_EQ(turns.percents, QVector<int>({0, 33, 66, 100}));
    // A buffer smaller than two units: one buffer.
    EXPECT_EQ(planWriteTurns(info, 0x08000000, QByteArray(8, '\x55'), 8).half, 0u);
}
