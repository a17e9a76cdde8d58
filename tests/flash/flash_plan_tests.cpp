/*
 * Checks the planning arithmetic around a flash loader call on made-up flash layouts, with no
 * probe or target involved. A layout is built as groups of equal blocks. From it the tests derive
 * block numbers and addresses, then the pieces of a write and the lists of an erase, both cut to
 * the buffer they travel through. The last tests cover the choice of check by packet size and the
 * placing of argument strings. Expected values are literals, worked out by hand from the layout in
 * each test.
 */
#include <gtest/gtest.h>

#include "loader/block_map.h"
#include "loader/flash_plan.h"
#include "loader/loader_args.h"

namespace {
// Builds a layout from (block count, block size) pairs in address order. The totals are summed
// along with the groups, so they agree with them. A pair with count 0 still takes a group slot but
// adds no blocks and no bytes.
FlashLoaderInfo describe(quint32 base, std::initializer_list<std::pair<quint32, quint32>> groups)
{
    FlashLoaderInfo info;
    info.flash_base = base;
    for (auto [count, size] : groups) {
        info.blocks[info.groupCount].count = count;
        info.blocks[info.groupCount].size = size;
        ++info.groupCount;
        info.totalBlocks += count;
        info.totalSize += count * size;
    }
    // The same page for every layout here, whatever the block sizes are.
    info.page = 0x1000;
    return info;
}
}  // namespace

TEST(BlockMap, NumbersBlocksInGroupOrder)
{
    // Eight blocks of 0x1000 fill 0x8000 bytes, so block 8 starts at 0x08008000 and block 9 one
    // large block later, at 0x0800C000.
    const auto info = describe(0x08000000, {{8, 0x1000}, {4, 0x4000}});
    EXPECT_EQ(blockAddress(info, 0), 0x08000000u);
    EXPECT_EQ(blockAddress(info, 9), 0x0800C000u);
    EXPECT_EQ(blockAddress(info, 12), 0x08018000u);  // one past the end: the end address
    EXPECT_EQ(blockSize(info, 7), 0x1000u);
    EXPECT_EQ(blockSize(info, 8), 0x4000u);
    // Block 12 does not exist: its address is still the end of flash, but its size is 0.
    EXPECT_EQ(blockSize(info, 12), 0u);
}

TEST(BlockMap, MapsAddressesToBlocks)
{
    // The empty group in the middle must not shift the numbering: the block after number 7 is
    // number 8, at 0x08008000 with size 0x4000.
    const auto info = describe(0x08000000, {{8, 0x1000}, {0, 0x800}, {4, 0x4000}});
    struct Case
    {
        quint32 address;
        quint32 block;
        quint32 size;
    };
    // Pairs of first and last addresses pin the block edges. An address outside the flash, below
    // or above, gives the block count (12) as its index and 0 as its size, so a caller can tell it
    // from a real block.
    const Case cases[] = {
        {0x08000000, 0, 0x1000}, {0x08000FFF, 0, 0x1000}, {0x08001000, 1, 0x1000},
        {0x08007FFF, 7, 0x1000}, {0x08008000, 8, 0x4000}, {0x08017FFF, 11, 0x4000},
        {0x08018000, 12, 0},     {0x07FFFFFF, 12, 0},     {0xFFFFFFFF, 12, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockIndexOf(info, c.address), c.block) << std::hex << c.address;
        EXPECT_EQ(blockSizeAt(info, c.address), c.size) << std::hex << c.address;
    }
    // The end address is exclusive: 0x08017FFF is the last byte inside.
    EXPECT_TRUE(inFlash(info, 0x08017FFF));
    EXPECT_FALSE(inFlash(info, 0x08018000));
    EXPECT_FALSE(inFlash(info, 0x20000000));
    EXPECT_EQ(largestBlock(info), 0x4000u);
}

TEST(PageFit, RoundsTheBufferDownToWholePages)
{
    // 25996 / 1024 is 25 whole pages, 25600 bytes; with 512 it is 50 pages and the same 25600. A
    // page of 0 and a page larger than the buffer both give 0, which means nothing fits.
    EXPECT_EQ(pageFittedSize(25996, 1024), 25600u);
    EXPECT_EQ(pageFittedSize(25996, 512), 25600u);
    EXPECT_EQ(pageFittedSize(25996, 25996), 25996u);
    EXPECT_EQ(pageFittedSize(25996, 0), 0u);
    EXPECT_EQ(pageFittedSize(7564, 8192), 0u);
}

TEST(WritePlan, OneCallPerBlockWithThePaddedTail)
{
    const auto info = describe(0x08000000, {{16, 0x1000}});
    // 0x2801 bytes fill two blocks of 0x1000 and leave 0x801. The tail is rounded up to a multiple
    // of 8, hence count 0x808, while dataLength stays at the bytes taken from the image.
    const WritePlan plan = planFlashWrite(info, 0x08000000, 0x2801, 25996);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.pieces.size(), 3);
    EXPECT_EQ(plan.pieces[0].count, 0x1000u);
    EXPECT_EQ(plan.pieces[1].address, 0x08001000u);
    EXPECT_EQ(plan.pieces[1].count, 0x1000u);
    EXPECT_EQ(plan.pieces[2].address, 0x08002000u);
    EXPECT_EQ(plan.pieces[2].count, 0x808u);
    EXPECT_EQ(plan.pieces[2].dataLength, 0x801u);  // 7 bytes of 0xFF padding
    EXPECT_EQ(plan.pieces[2].dataOffset, 0x2000u);

    // 16 is already a multiple of 8, so count and dataLength agree and no padding is added.
    const WritePlan small = planFlashWrite(info, 0x08000010, 16, 25996);
    ASSERT_EQ(small.pieces.size(), 1);
    EXPECT_EQ(small.pieces[0].count, 16u);
    EXPECT_EQ(small.pieces[0].dataLength, 16u);
}

TEST(WritePlan, UnalignedStartAndBlocksLargerThanTheBuffer)
{
    // The four small blocks end at 0x4000, where the first 0x8000 block begins; the second plan
    // below starts exactly there.
    const auto info = describe(0, {{4, 0x1000}, {2, 0x8000}});
    // Starting mid-block, each call still moves one block's worth; pieces follow without gaps.
    const WritePlan plan = planFlashWrite(info, 0x0800, 0x1800, 0x10000);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.pieces.size(), 2);
    // The first piece runs from 0x0800 to 0x1800 across the edge at 0x1000: a piece is limited by
    // the block size, not cut at the block's end.
    EXPECT_EQ(plan.pieces[0].address, 0x0800u);
    EXPECT_EQ(plan.pieces[0].count, 0x1000u);
    EXPECT_EQ(plan.pieces[1].address, 0x1800u);
    EXPECT_EQ(plan.pieces[1].count, 0x800u);

    // A 32 KB block through a 7564-byte buffer: split into buffer-sized calls.
    const WritePlan split = planFlashWrite(info, 0x4000, 0x8000, 7564);
    ASSERT_TRUE(split.ok);
    // 0x8000 bytes need at least five calls of up to 7564. The loop leaves the exact cut open and
    // holds only the rules: no piece above the buffer, each starting where the one before ended,
    // all bytes covered.
    quint32 covered = 0;
    for (const WritePiece& p : split.pieces) {
        EXPECT_LE(p.count, 7564u);
        EXPECT_EQ(p.address, 0x4000 + covered);
        covered += p.count;
    }
    EXPECT_EQ(covered, 0x8000u);
}

TEST(WritePlan, RefusesDataPastTheDescribedBlocks)
{
    // The flash spans 0x1000 to 0x1800. From 0x1700 exactly 0x100 bytes fit, and 0x101 is one too
    // many.
    const auto info = describe(0x1000, {{2, 0x400}});
    const WritePlan plan = planFlashWrite(info, 0x1700, 0x200, 4096);
    EXPECT_FALSE(plan.ok);
    // The address reported is the first one outside the blocks, not the start of the data.
    EXPECT_EQ(plan.failAddress, 0x1800u);
    EXPECT_FALSE(planFlashWrite(info, 0x1700, 0x101, 4096).ok);
    EXPECT_TRUE(planFlashWrite(info, 0x1700, 0x100, 4096).ok);
    EXPECT_FALSE(planFlashWrite(info, 0x0F00, 0x200, 4096).ok);
    // A refused plan carries no pieces, so nothing can be written in part. Zero bytes give no
    // pieces either.
    EXPECT_TRUE(plan.pieces.isEmpty());
    EXPECT_TRUE(planFlashWrite(info, 0x1000, 0, 4096).pieces.isEmpty());
}

TEST(EraseCalls, ListsEveryBlockAndSplitsAtTheBuffer)
{
    const auto info = describe(0, {{4, 0x1000}, {8, 0x4000}});
    // First and last block are both included: 2 to 5 makes four entries, running from the small
    // blocks into the large ones.
    const auto calls = planEraseCalls(info, 2, 5, 4096);
    ASSERT_EQ(calls.size(), 1);
    const QVector<EraseEntry>& list = calls[0];
    ASSERT_EQ(list.size(), 4);
    const EraseEntry expected[] = {{0x2000, 0x1000}, {0x3000, 0x1000}, {0x4000, 0x4000}, {0x8000, 0x4000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].start, expected[i].start);
        EXPECT_EQ(list[i].length, expected[i].length);
    }
    EXPECT_EQ(planEraseCalls(info, 3, 3, 4096).at(0).size(), 1);

    // An entry takes 8 bytes, so 40 bytes hold five and twelve blocks split into 5, 5 and 2. The
    // last block, 11, starts at 4 * 0x1000 + 7 * 0x4000 = 0x20000.
    const auto split = planEraseCalls(info, 0, 11, 40);  // five entries per call
    ASSERT_EQ(split.size(), 3);
    EXPECT_EQ(split[0].size(), 5);
    EXPECT_EQ(split[2].size(), 2);
    EXPECT_EQ(split[2].last().start, 0x20000u);

    EXPECT_TRUE(planEraseCalls(info, 0, 12, 4096).isEmpty());  // block 12 is not described
    EXPECT_TRUE(planEraseCalls(info, 0, 3, 7).isEmpty());      // no entry fits
}

// Measured at the packet sizes 64, 512 and 1024: the loader's CRC-16 at 64-byte reports, the
// read-back over the link from 512 on.
TEST(SegmentCheck, ReadsBackOverTheLinkFrom512ByteReports)
{
    // 511 and 512 pin the threshold itself; 64 and 1024 are the sizes on either side of it.
    const std::pair<quint16, bool> cases[] = {{64, false}, {511, false}, {512, true}, {1024, true}};
    for (auto [packetSize, overLink] : cases)
        EXPECT_EQ(checkOverLinkIsCheaper(packetSize), overLink) << packetSize;
}

TEST(LoaderArgs, LaysOutStringsOnWordBoundaries)
{
    const quint32 buf = 0x200033A4;
    // The double space must not yield an empty argument. "--erase_all" has 11 characters and its
    // terminating zero makes 12, already a word boundary, so the second string starts at buf + 12.
    const auto layout = planLoaderArgs(splitLoaderArguments("--erase_all  --info_memory"), buf);
    ASSERT_TRUE(layout.fits);
    ASSERT_EQ(layout.strings.size(), 2);
    EXPECT_EQ(layout.pointers[0], buf);
    EXPECT_EQ(layout.pointers[1], buf + 12);
    EXPECT_EQ(layout.strings[0], QByteArray("--erase_all", 12));
    // The length 14 takes in the terminating zero of the 13 characters; the padding is not part of
    // the stored string.
    EXPECT_EQ(layout.strings[1], QByteArray("--info_memory", 14));
    EXPECT_TRUE(planLoaderArgs(splitLoaderArguments("   "), buf).strings.isEmpty());
}

TEST(LoaderArgs, RefusesWhatDoesNotFitArgvOrArgvbuf)
{
    // Five arguments are the most that are accepted, however short they are.
    EXPECT_TRUE(planLoaderArgs(splitLoaderArguments("a b c d e"), 0).fits);
    EXPECT_FALSE(planLoaderArgs(splitLoaderArguments("a b c d e f"), 0).fits);
    // 63 characters and the terminating zero fill 64 bytes exactly; one more character does not
    // fit.
    EXPECT_TRUE(planLoaderArgs({QString(63, 'x')}, 0).fits);
    EXPECT_FALSE(planLoaderArgs({QString(64, 'x')}, 0).fits);
    // Padding counts: 15 bytes -> 16, three of them take 48, a fourth of 16 no longer fits.
    EXPECT_TRUE(planLoaderArgs({QString(14, 'a'), QString(14, 'b'), QString(14, 'c'), QString(15, 'd')}, 0).fits);
    // The last string now needs 17 bytes after the 48 taken by the others, 65 in all.
    EXPECT_FALSE(planLoaderArgs({QString(14, 'a'), QString(14, 'b'), QString(14, 'c'), QString(16, 'd')}, 0).fits);
    // UTF-8 bytes count, not characters.
    EXPECT_FALSE(planLoaderArgs({QString(32, QChar(0x0416))}, 0).fits);
}
