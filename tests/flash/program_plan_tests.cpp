/*
 * Checks how the segments of a firmware image become programming steps and when an image is
 * refused. Flash segments are widened to whole write units and joined where they share one; RAM
 * segments keep their exact range. A segment outside the selected memory makes the whole plan fail
 * and names the range at fault. The helpers build a loader description and an image, and the tests
 * compare the resulting plan with literal steps. Ranges are half-open throughout.
 */
#include <gtest/gtest.h>

#include "loader/program_plan.h"

namespace {
// A flash of one group of equal blocks. The unit is the granularity that flash steps are rounded
// to, 8 or 32 bytes in these tests.
FlashLoaderInfo describe(quint32 base, quint32 blocks, quint32 blockSize, quint32 unit)
{
    FlashLoaderInfo info;
    info.flash_base = base;
    info.blocks[0] = {blocks, blockSize};
    info.groupCount = 1;
    info.totalBlocks = blocks;
    info.totalSize = blocks * blockSize;
    info.page = blockSize;
    info.writeUnit = unit;
    return info;
}

// Makes an image from (address, size) pairs in the order given, which is also the order the
// segment indexes in a step refer to. Each segment is filled with a byte of its own, and size 0
// gives an empty segment.
ImageSegments image(std::initializer_list<std::pair<quint32, int>> segments)
{
    ImageSegments out;
    char fill = 1;
    for (auto [address, size] : segments)
        out.append({address, QByteArray(size, fill++)});
    return out;
}

// The expected form of one plan step; segments holds indexes into the image, not addresses.
struct Step
{
    bool flash;
    quint32 address;
    quint32 size;
    QVector<int> segments;
};

// Compares a plan with the steps expected. A failed ASSERT here returns from this helper only, so
// a caller that loops goes on with its next case.
void expectSteps(const ProgramPlan& plan, const QVector<Step>& steps)
{
    ASSERT_TRUE(plan.ok);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(plan.steps.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(plan.steps[i].flash, steps[i].flash) << "step " << i;
        EXPECT_EQ(plan.steps[i].address, steps[i].address) << "step " << i;
        EXPECT_EQ(plan.steps[i].size, steps[i].size) << "step " << i;
        EXPECT_EQ(plan.steps[i].segments, steps[i].segments) << "step " << i;
    }
}
}  // namespace

// A flash step starts at the unit holding its first byte and ends after the unit holding its last.
// Segments that share a unit must go into one step, since two steps would each write that unit
// with padding over the other's bytes.
TEST(ProgramPlan, FlashStepsCoverWholeUnits)
{
    // word ends at 0x08020000 and kelmot at 0x40000; the cases at the last bytes of flash rely on
    // these ends.
    const auto word = describe(0x08000000, 32, 0x1000, 8);
    const auto kelmot = describe(0, 8, 0x8000, 32);
    struct Case
    {
        // A reference, so the loader descriptions have to outlive the table of cases.
        const FlashLoaderInfo& loader;
        ImageSegments segments;
        QVector<Step> steps;
    };
    // Two bytes at 0x08001007 touch the units at 0x08001000 and 0x08001008, hence 16 bytes. In the
    // chain, 0x10 to 0x22 reaches into the unit at 0x20, which also holds 0x30 and 0x3F, so three
    // segments make one step of 0x40 bytes; 0x5E lies in the unit at 0x40 and stands alone.
    const Case cases[] = {
        // unaligned start and end
        {word, image({{0x08001001, 7}}), {{true, 0x08001000, 8, {0}}}},
        {word, image({{0x08001007, 2}}), {{true, 0x08001000, 16, {0}}}},
        {kelmot, image({{0x3FF9C, 100}}), {{true, 0x3FF80, 128, {0}}}},
        // two segments in one word, in one double word, in one 32-byte unit
        {word, image({{0x08000001, 1}, {0x08000003, 1}}), {{true, 0x08000000, 8, {0, 1}}}},
        {word, image({{0x08000000, 3}, {0x08000005, 2}}), {{true, 0x08000000, 8, {0, 1}}}},
        {kelmot, image({{0x800, 20}, {0x814, 4}}), {{true, 0x800, 32, {0, 1}}}},
        // units apart: separate steps; touching units do not share one
        {word, image({{0x08000000, 8}, {0x08000008, 1}}), {{true, 0x08000000, 8, {0}}, {true, 0x08000008, 8, {1}}}},
        {kelmot, image({{0x00, 4}, {0x20, 4}}), {{true, 0x00, 32, {0}}, {true, 0x20, 32, {1}}}},
        // the last byte of the flash; across a block boundary
        {word, image({{0x0801FFFF, 1}}), {{true, 0x0801FFF8, 8, {0}}}},
        {word, image({{0x08000FFD, 6}}), {{true, 0x08000FF8, 16, {0}}}},
        // a chain: each segment shares a unit with the next
        {kelmot,
         image({{0x10, 0x12}, {0x30, 2}, {0x3F, 1}, {0x5E, 1}}),
         {{true, 0x00, 0x40, {0, 1, 2}}, {true, 0x40, 0x20, {3}}}},
    };
    for (const Case& c : cases)
        expectSteps(planProgram(c.loader, false, c.segments), c.steps);
}

// Also shows that a step lists its segments by address while the indexes still count by image
// order, empty segments included.
TEST(ProgramPlan, FlashStepsFirstThenRamStepsEachInImageOrderAndSkipEmptySegments)
{
    const auto word = describe(0x08000000, 32, 0x1000, 8);
    // ELF order: RAM, flash at 0x100, empty .bss, flash sharing the first flash unit, RAM below
    // the first, flash at 0x200.
    ImageSegments segments =
        image({{0x20000000, 12}, {0x08000104, 4}, {0x20000100, 0}, {0x08000100, 3}, {0x1FFFF000, 4}, {0x08000200, 8}});
    // Segments 3 (0x08000100, 3 bytes) and 1 (0x08000104, 4 bytes) share the unit at 0x08000100
    // and are listed as {3, 1}. The RAM steps are not sorted: 0x20000000 stays before 0x1FFFF000.
    // Segment 2 is empty and appears nowhere.
    expectSteps(planProgram(word, false, segments), {{true, 0x08000100, 8, {3, 1}},
                                                     {true, 0x08000200, 8, {5}},
                                                     {false, 0x20000000, 12, {0}},
                                                     {false, 0x1FFFF000, 4, {4}}});

    // An image of empty segments is not an error: the plan is good and has no steps.
    const ProgramPlan nothing = planProgram(word, false, image({{0x08000000, 0}, {0x20000000, 0}}));
    EXPECT_TRUE(nothing.ok);
    EXPECT_TRUE(nothing.steps.isEmpty());
}

// The bytes of a flash step that no segment covers read 0xFF, the value of erased flash.
TEST(ProgramPlan, StepDataPadsWithTheErasedValue)
{
    const auto kelmot = describe(0, 8, 0x8000, 32);
    // "xyz" at 0x81E runs to 0x821 and so into the unit at 0x820. Both segments fall into one step
    // from 0x800 to 0x840, where they sit at offsets 0x02 and 0x1E.
    const ImageSegments segments = {{0x802, QByteArray("ab")}, {0x81E, QByteArray("xyz")}};
    const ProgramPlan plan = planProgram(kelmot, false, segments);
    ASSERT_EQ(plan.steps.size(), 1);
    QByteArray expected(0x40, '\xFF');
    expected.replace(0x02, 2, "ab");
    expected.replace(0x1E, 3, "xyz");
    EXPECT_EQ(stepData(plan.steps[0], segments), expected);

    // RAM data are neither aligned nor padded: three bytes at an odd address come back as three
    // bytes.
    const ImageSegments ram = {{0x20000003, QByteArray("odd")}};
    EXPECT_EQ(stepData(planProgram(kelmot, false, ram).steps[0], ram), QByteArray("odd"));
}

TEST(ProgramPlan, RefusesDataOutsideTheSelectedMemory)
{
    auto boot = describe(0, 16, 0x1000, 8);
    // Two information areas of 0x800 bytes, 0x8000 apart: 0 to 0x800 and 0x8000 to 0x8800, as the
    // case between the areas expects.
    boot.info = {2, 0x800, 0x8000};
    auto second = describe(0x08000000, 32, 0x1000, 8);
    second.info = {1, 0x1000, 0x1000};
    struct Case
    {
        const char* what;
        const FlashLoaderInfo& loader;
        bool info;
        ImageSegments segments;
        // The whole range of the offending segment, not just the part that lies outside.
        ByteRange refused;
        // The areas of the selected memory, reported next to the refused range.
        QVector<ByteRange> memory;
    };
    const ByteRange bootFlash{0, 0x10000};
    const ByteRange secondFlash{0x08000000, 0x08020000};
    // A segment that merely touches the selected memory is refused as much as one past its end. In
    // the last case 0xFFFFFFF0 + 0x20 is 0x100000010: the end needs more than 32 bits, since cut
    // to 32 it would be 0x10 and lie below the start. There the list of areas stays empty.
    const Case cases[] = {
        {"crosses the end of flash", boot, false, image({{0xFFF0, 0x20}}), {0xFFF0, 0x10010}, {bootFlash}},
        {"runs into flash from below",
         second,
         false,
         image({{0x07FFFFFC, 8}}),
         {0x07FFFFFC, 0x08000004},
         {secondFlash}},
        {"second segment too far",
         second,
         false,
         image({{0x08000000, 4}, {0x0801FFF0, 0x20}}),
         {0x0801FFF0, 0x08020010},
         {secondFlash}},
        {"past the information block",
         second,
         true,
         image({{0x08001000, 4}}),
         {0x08001000, 0x08001004},
         {{0x08000000, 0x08001000}}},
        {"between information areas", boot, true, image({{0x7FC, 8}}), {0x7FC, 0x804}, {{0, 0x800}, {0x8000, 0x8800}}},
        {"beyond the address space", second, false, image({{0xFFFFFFF0, 0x20}}), {0xFFFFFFF0, 0x100000010}, {}},
    };
    for (const Case& c : cases) {
        const ProgramPlan plan = planProgram(c.loader, c.info, c.segments);
        EXPECT_FALSE(plan.ok) << c.what;
        EXPECT_EQ(plan.refused.start, c.refused.start) << c.what;
        EXPECT_EQ(plan.refused.end, c.refused.end) << c.what;
        // Guards the indexing below; a mismatch ends the test.
        ASSERT_EQ(plan.memory.size(), c.memory.size()) << c.what;
        for (int i = 0; i < c.memory.size(); ++i) {
            EXPECT_EQ(plan.memory[i].start, c.memory[i].start) << c.what;
            EXPECT_EQ(plan.memory[i].end, c.memory[i].end) << c.what;
        }
    }

    // Inside the selected memory, and RAM beside it, all is placed.
    EXPECT_TRUE(planProgram(boot, true, image({{0x8010, 0x10}, {0x20000000, 4}})).ok);
    // Both segments end exactly on a border: the first at the end of flash, 0x08020000, the second
    // at its start, 0x08000000, which leaves it wholly in RAM.
    EXPECT_TRUE(planProgram(second, false, image({{0x0801FFF0, 0x10}, {0x07FFFFF0, 0x10}})).ok);
}

// With a RAM map, data outside flash and RAM are refused with both; inside one RAM area (or in
// flash) they are placed, and a segment across two areas is not.
TEST(ProgramPlan, RefusesDataOutsideTheChipsRam)
{
    auto kelmot = describe(0, 8, 0x8000, 32);
    // Two separate areas, 0x20000 and 0x4000 bytes long, with their ends exclusive.
    kelmot.ram = {{0x02000000, 0x02020000}, {0x20000000, 0x20004000}};
    // The first segment is good flash data; the one refused is the second, and the plan fails as a
    // whole.
    const ProgramPlan foreign = planProgram(kelmot, false, image({{0x100, 4}, {0x08000000, 0x40}}));
    EXPECT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.refused.start, 0x08000000u);
    EXPECT_EQ(foreign.refused.end, 0x08000040u);
    ASSERT_EQ(foreign.memory.size(), 1);
    EXPECT_EQ(foreign.memory[0].end, 0x40000u);
    ASSERT_EQ(foreign.ram.size(), 2);
    EXPECT_EQ(foreign.ram[1].start, 0x20000000u);

    EXPECT_FALSE(planProgram(kelmot, false, image({{0x20003FF0, 0x20}})).ok) << "past the end of an area";
    EXPECT_FALSE(planProgram(kelmot, false, image({{0x0201FFF0, 0x20}})).ok) << "past the end of an area";
    // Data may fill an area to its last byte: 0x02000000 + 0x20000 is the end of the first area
    // and 0x20003FF0 + 0x10 the end of the second.
    EXPECT_TRUE(planProgram(kelmot, false, image({{0x100, 4}, {0x02000000, 0x20000}, {0x20003FF0, 0x10}})).ok);
}

TEST(ImageRanges, FindsTheFirstSharedAddress)
{
    quint32 at = 0;
    // Ranges that only touch at 0x110 do not overlap, and an empty range overlaps nothing, even at
    // 0x10C inside another.
    EXPECT_FALSE(findOverlap({{0x100, 0x110}, {0x110, 0x120}, {0x50, 0x50}, {0x10C, 0x10C}}, at));
    // The ranges need not come sorted. The address returned is the lowest one shared: in the
    // second call both 0x120 and 0x1F0 begin an overlap, and 0x120 is given.
    EXPECT_TRUE(findOverlap({{0x200, 0x300}, {0x100, 0x110}, {0x2F0, 0x2F1}}, at));
    EXPECT_EQ(at, 0x2F0u);
    EXPECT_TRUE(findOverlap({{0x100, 0x200}, {0x120, 0x130}, {0x1F0, 0x210}}, at));
    EXPECT_EQ(at, 0x120u);
}
