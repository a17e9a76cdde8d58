#include <gtest/gtest.h>

#include "tasks/erase_plan.h"

using Kind = EraseTracker::Decision::Kind;

TEST(EraseTracker, SegmentsOfOneProgramRun)
{
    struct Step
    {
        quint32 first, last;
        Kind kind;
        quint32 F, L, skipped;
        const char* log;
    };
    const Step steps[] = {
        {2, 3, Kind::Erase, 2, 3, 0, "Erase from 2 to 3 (skipped 0 already erased blocks)"},
        {2, 3, Kind::SameRange, 0, 0, 0, ""},                                                 // same block(s) again
        {3, 5, Kind::Erase, 4, 5, 1, "Erase from 4 to 5 (skipped 1 already erased blocks)"},  // shares block 3
        {2, 2, Kind::AlreadyErased, 0, 0, 0, "All blocks from 2 to 2 already erased"},
        {1, 6, Kind::Erase, 1, 6, 0, "Erase from 1 to 6 (skipped 0 already erased blocks)"},  // re-erases 2..5 inside
        {7, 6, Kind::AlreadyErased, 0, 0, 0, "All blocks from 7 to 6 already erased"},
        {0, 0, Kind::Erase, 0, 0, 0, "Erase from 0 to 0 (skipped 0 already erased blocks)"},
    };
    EraseTracker tracker;
    for (const Step& s : steps) {
        const auto d = tracker.decide(s.first, s.last);
        ASSERT_EQ(d.kind, s.kind) << s.first << ".." << s.last;
        EXPECT_EQ(d.logLine(s.first, s.last), QString::fromLatin1(s.log));
        if (d.kind == Kind::Erase) {
            EXPECT_EQ(d.first, s.F);
            EXPECT_EQ(d.last, s.L);
            EXPECT_EQ(d.skipped, s.skipped);
            tracker.markErased(d.first, d.last);
        }
    }
}

TEST(EraseTracker, AnUnerasedGapKeepsTheSpanFromLowestToHighest)
{
    EraseTracker tracker;
    tracker.decide(3, 3);
    tracker.markErased(3, 3);
    const auto d = tracker.decide(2, 4);
    EXPECT_EQ(d.kind, Kind::Erase);
    EXPECT_EQ(d.first, 2u);
    EXPECT_EQ(d.last, 4u);
    EXPECT_EQ(d.skipped, 0u);

    tracker.clear();
    EXPECT_EQ(tracker.decide(3, 3).kind, Kind::Erase);  // a new run starts with nothing erased
}

// An erase by range takes every block that holds a byte of the range, across groups of other
// sizes, and nothing when a byte lies outside the described blocks.
TEST(BlocksCovering, EveryBlockWithAByteOfTheRange)
{
    FlashLoaderInfo loader;
    loader.flash_base = 0x08000000;
    loader.blocks[0] = {4, 0x400};   // blocks 0..3 at 0x08000000
    loader.blocks[1] = {2, 0x1000};  // blocks 4..5 at 0x08001000
    loader.groupCount = 2;
    loader.totalBlocks = 6;
    loader.totalSize = 4 * 0x400 + 2 * 0x1000;
    struct Row
    {
        quint32 address, size;
        bool covered;
        quint32 first, last;
    };
    const Row rows[] = {
        {0x08000010, 0x20, true, 0, 0},    // inside one block
        {0x08000400, 0x400, true, 1, 1},   // exactly one block
        {0x080003FF, 2, true, 0, 1},       // one byte each side of a boundary
        {0x08000C00, 0x401, true, 3, 4},   // into the next group
        {0x08000000, 0x3000, true, 0, 5},  // the whole flash
        {0x08002FFF, 1, true, 5, 5},       // the last byte
        {0x08002FFF, 2, false, 0, 0},      // one byte past the end
        {0x07FFFFFF, 2, false, 0, 0},      // one byte before the start
        {0x08000000, 0, false, 0, 0},      // nothing
        {0xFFFFFFF0, 0x20, false, 0, 0},   // past the address space
    };
    for (const Row& row : rows) {
        const std::optional<BlockRange> blocks = blocksCovering(loader, row.address, row.size);
        ASSERT_EQ(blocks.has_value(), row.covered) << std::hex << row.address << " " << row.size;
        if (row.covered) {
            EXPECT_EQ(blocks->first, row.first) << std::hex << row.address;
            EXPECT_EQ(blocks->last, row.last) << std::hex << row.address;
        }
    }
}
