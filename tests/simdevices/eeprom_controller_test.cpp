// The flash controller of the boot-area, high-RAM and low-RAM targets, driven by raw register
// writes in the line sequences the loaders use, and by the wrong sequences a faulty loader makes.
#include "eeprom_controller.h"
#include "family_registers.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vsim;
using C = EepromController;

namespace {

// Value 2 in a field that starts at bit 3, so 0x10. The fixture stores it before each test, and a
// frame must hand it back unchanged when it switches the controller off.
constexpr uint32_t kWaitField = 2u << 3;

// The main array is 128 KiB in 4 KiB pages, so it has 32 pages and its last word sits at
// 0x0801FFFC. Block size and information pages per block keep their defaults because the Gen2
// tests issue no block erase.
EepromGeometry gen2Geometry()
{
    EepromGeometry g;
    g.generation = 2;
    g.flashBase = 0x08000000;
    g.mainSize = 128 * 1024;
    g.pageSize = 4096;
    g.infoPageSize = 4096;
    return g;
}

// 64 KiB in blocks of 0x8000 gives two blocks. Four information pages of 512 bytes give 2 KiB per
// block, so the information words of block 1 run from 0x00008000 to 0x000087FC.
EepromGeometry gen1Geometry()
{
    EepromGeometry g;
    g.generation = 1;
    g.flashBase = 0;
    g.mainSize = 64 * 1024;
    g.pageSize = 4096;
    g.blockSize = 0x8000;
    g.infoPageSize = 512;
    g.infoPagesPerBlock = 4;
    return g;
}

// Runs the controller's operations step by step as a loader does, one register write per step.
class Driver
{
public:
    // Both references are kept, so the controller and the context must outlive the driver. The
    // fixture guarantees this by declaring them before it.
    Driver(C& c, test::TestContext& t) : c_(c), t_(t) {}

    // When false, begin() skips the key write but all later register writes still go out, which
    // shows what the controller does with a full sequence while locked.
    bool keyed = true;

    void reg(uint32_t offset, uint32_t value) { c_.write(offset, 4, value); }
    uint32_t get(uint32_t offset)
    {
        uint32_t v = 0;
        c_.read(offset, 4, v);
        return v;
    }
    void wait(uint64_t us) { t_.waitUs(us); }

    // Frame: key, keep W, controller on with the bank's select.
    uint32_t begin(bool info)
    {
        // The key goes in before the command register is written, since command writes are refused
        // while the controller is locked.
        if (keyed)
            reg(family::kEepromKey, family::kEepromUnlockKey);
        // The wait-state field is read back rather than assumed, so whatever stood there before
        // the frame survives it. The new command value is built from that field alone, and lines
        // left up by an earlier broken sequence do not carry over.
        w_ = get(family::kEepromCommand) & C::kWaitStates;
        cmd_ = w_ | C::kOn | (info ? C::kInfo : 0);
        reg(family::kEepromCommand, cmd_);
        return cmd_;
    }
    // The whole register is rewritten from the copy in cmd_, so raising a line keeps the others as
    // they were. Several bits passed together change in one write and count as one step.
    void set(uint32_t bits) { reg(family::kEepromCommand, cmd_ |= bits); }
    void clear(uint32_t bits) { reg(family::kEepromCommand, cmd_ &= ~bits); }
    void end()
    {
        // Writing the saved wait states alone drops the on bit and all lines. This has to come
        // before the key is cleared, because a locked controller would ignore it.
        reg(family::kEepromCommand, w_);
        reg(family::kEepromKey, 0);
    }

    using Steps = std::vector<std::function<void()>>;

    // The steps are returned as separate closures so that a test can swap, drop or insert some
    // before running them. They capture the driver itself, so it must still exist when they run.
    // Indexes 0 to 5 are row with program, store, column up, column down, program down, and
    // release of row with store.
    Steps programSteps()
    {
        return {[&] {
                    set(C::kRow | C::kProgram);
                    wait(7);
                },
                [&] {
                    set(C::kStore);
                    wait(13);
                },
                [&] {
                    set(C::kColumn);
                    // The column pulse needs the full 25 us; a pulse of 24 us leaves the word
                    // erased. The column then drops with no wait of its own before program is
                    // released.
                    wait(25);
                },
                [&] { clear(C::kColumn); },
                [&] {
                    clear(C::kProgram);
                    wait(7);
                },
                [&] {
                    clear(C::kRow | C::kStore);
                    // This last wait is the recovery that must pass before the next operation of
                    // the same frame starts. No later step of this word depends on it.
                    wait(2);
                }};
    }

    void program(uint32_t address, uint32_t word, bool info = false)
    {
        // Address and data are loaded after the controller is on but before the first line rises,
        // so the sequence starts with both in place.
        begin(info);
        reg(family::kEepromAddress, address);
        reg(family::kEepromDataIn, word);
        for (auto& step : programSteps())
            step();
        end();
    }

    void pageErase(uint32_t address, bool info = false)
    {
        begin(info);
        // Generation 1 erases a whole page in one pass. Otherwise a page is split into four
        // interleaved sectors, chosen by address bits 2 and 3, and needs one pass for each.
        const unsigned sectors = c_.geometry().generation == 1 ? 1 : 4;
        for (unsigned s = 0; s < sectors; ++s) {
            // The sector bits of the caller's address are cleared before the pass number is put
            // in. For 0x0800300C the passes use 0x08003000, 0x08003004, 0x08003008 and 0x0800300C,
            // so an address with those bits already set still covers all four sectors.
            reg(family::kEepromAddress, sectors == 1 ? address : (address & ~0xCu) | (s << 2));
            reg(family::kEepromDataIn, 0);
            eraseSector(C::kErase);
        }
        end();
        wait(5000);
    }

    // Runs a single pass, so bits 2 and 3 of the address decide which quarter of the page's words
    // is erased. 0x08001008 gives (address >> 2) & 3 = 2.
    void sectorErase(uint32_t address, bool info)
    {
        begin(info);
        reg(family::kEepromAddress, address);
        reg(family::kEepromDataIn, 0);
        eraseSector(C::kErase);
        end();
    }

    // Shared by the page, block and mass erases; kind is the erase line alone or together with the
    // mass line. The caller has already opened the frame and loaded the address.
    void eraseSector(uint32_t kind)
    {
        set(C::kRow | kind);
        wait(7);
        set(C::kStore);
        wait(25000);
        // The erase line drops first while row and store stay up for another 125 us. The mass
        // line, if raised, goes down with the final release; clearing it when it was never set
        // changes nothing.
        clear(C::kErase);
        wait(125);
        clear(C::kRow | C::kStore | C::kMass);
        wait(2);
    }

    // Same sequence as a page erase with the mass line added, and one pass is enough. Any address
    // within the block will do, and the information select decides whether the information pages
    // are touched.
    void blockErase(uint32_t address, bool info)
    {
        begin(info);
        reg(family::kEepromAddress, address);
        reg(family::kEepromDataIn, 0);
        eraseSector(C::kErase | C::kMass);
        end();
    }

    void massErase(bool info)
    {
        begin(info);
        // One pass per sector, using addresses 0, 4, 8 and 0xC. They carry no flash base because
        // the sector bits are what tells the passes apart.
        for (uint32_t s = 0; s < 4; ++s) {
            reg(family::kEepromAddress, s << 2);
            reg(family::kEepromDataIn, 0);
            eraseSector(C::kErase | C::kMass);
        }
        end();
    }

    uint32_t readWord(uint32_t address, bool info = false)
    {
        begin(info);
        reg(family::kEepromAddress, address);
        set(C::kRow | C::kColumn | C::kSense);
        uint32_t value = 0;
        // Row, column and sense rise in a single write with no delay after it, so the first read
        // of the data register comes too early. The register is read four times and the last value
        // is kept.
        for (int i = 0; i < 4; ++i)
            value = get(family::kEepromDataOut);
        end();
        return value;
    }

private:
    C& c_;
    test::TestContext& t_;
    // Wait-state field saved by begin() and written back by end(). Calling end() without a begin()
    // would therefore write zero wait states.
    uint32_t w_ = 0;
    uint32_t cmd_ = 0;
};

// The members are built in declaration order: the context and the clock flag must exist before the
// controller that uses them, and the controller before the driver. The default geometry argument
// lets Google Test create this fixture without arguments while Gen1 passes its own.
struct Gen2 : ::testing::Test
{
    explicit Gen2(EepromGeometry g = gen2Geometry())
        : controller(g, context, [this] { return clock; }), drive(controller, context)
    {
        // A wait-state field left by the boot code.
        controller.write(family::kEepromKey, 4, family::kEepromUnlockKey);
        // The command write needs the key, and the key is cleared right after, so tests start
        // locked with 0x10 in the command register.
        controller.write(family::kEepromCommand, 4, kWaitField);
        controller.write(family::kEepromKey, 4, 0);
    }
    // Looks straight into the array, without registers or a read sequence, so a check does not
    // depend on the read path under test elsewhere.
    uint32_t mainWord(uint32_t address) { return controller.main().word(controller.mainOffset(address)); }
    uint32_t infoWord(uint32_t address) { return controller.info().word(controller.infoOffset(address)); }

    test::TestContext context;
    // The controller gets a lambda that returns this field, so changing it in the middle of a test
    // takes effect the next time the controller asks.
    bool clock = true;
    C controller;
    Driver drive;
};

struct Gen1 : Gen2
{
    Gen1() : Gen2(gen1Geometry()) {}
};

}  // namespace

TEST_F(Gen2, ProgramStoresTheWordAndLeavesTheControllerOffAndLocked)
{
    drive.program(0x08000104, 0x12345678);
    EXPECT_EQ(mainWord(0x08000104), 0x12345678u);
    EXPECT_EQ(mainWord(0x08000100), 0xFFFFFFFFu);
    EXPECT_EQ(controller.rejectedSteps(), 0u);
    uint32_t cmd = 0;
    controller.read(family::kEepromCommand, 4, cmd);
    // Equality with the wait field alone proves both that it was kept and that the on bit and all
    // lines are down.
    EXPECT_EQ(cmd, kWaitField);
    ASSERT_FALSE(context.changed.empty());
    EXPECT_EQ(context.changed.back().first, 0x08000104u);
}

TEST_F(Gen2, StepTimesAreRecordedForEveryCommandWrite)
{
    drive.program(0x08000000, 0);
    const auto& op = controller.lastOperation();
    ASSERT_EQ(op.kind, C::Kind::Program);
    ASSERT_EQ(op.steps.size(), 6u);
    // Running sums of the waits: 0, 7, 7 + 13 = 20, 20 + 25 = 45, again 45 because the column drop
    // has no wait, and 45 + 7 = 52. The frame's on and off writes are not among the six steps.
    const uint64_t expected[] = {0, 7, 20, 45, 45, 52};
    for (size_t i = 0; i < op.steps.size(); ++i)
        EXPECT_EQ(op.steps[i].timeUs - op.steps[0].timeUs, expected[i]) << "step " << i;
}

TEST_F(Gen2, ProgrammingOnlyClearsBits)
{
    drive.program(0x08000010, 0xF0F0F0F0);
    drive.program(0x08000010, 0x0FF00FF0);
    // The result is the AND of both words: 0xF0 & 0x0F = 0x00 and 0xF0 & 0xF0 = 0xF0, repeated in
    // the lower half.
    EXPECT_EQ(mainWord(0x08000010), 0x00F000F0u);
}

TEST_F(Gen2, NothingHappensWithoutTheKeyOrTheClock)
{
    drive.keyed = false;
    drive.program(0x08000020, 0);
    EXPECT_EQ(mainWord(0x08000020), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("locked"));

    drive.keyed = true;
    controller.write(family::kEepromKey, 4, family::kEepromUnlockKey ^ 1);
    clock = false;
    // The driver writes the correct key again here, so the message expected below must come from
    // the stopped clock and not from the lock.
    drive.program(0x08000020, 0);
    EXPECT_EQ(mainWord(0x08000020), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("peripheral clock off"));

    clock = true;
    drive.program(0x08000020, 0);
    EXPECT_EQ(mainWord(0x08000020), 0u);
}

TEST_F(Gen2, EveryProgramStepOutOfOrderChangesNothing)
{
    using Steps = Driver::Steps;
    // Each entry takes the correct step list by value and returns a damaged copy, so no fault
    // affects the next one.
    const std::vector<std::pair<const char*, std::function<Steps(Steps)>>> faults = {
        {"store before program",
         [](Steps s) {
             std::swap(s[0], s[1]);
             return s;
         }},
        {"column before store",
         [](Steps s) {
             std::swap(s[1], s[2]);
             return s;
         }},
        {"no column pulse",
         [](Steps s) {
             // Removes indexes 2 and 3, the column rise together with its fall, so the other lines
             // run in the right order without any pulse.
             s.erase(s.begin() + 2, s.begin() + 4);
             return s;
         }},
        {"program released first",
         [](Steps s) {
             std::swap(s[3], s[4]);
             return s;
         }},
        {"no store phase",
         [](Steps s) {
             s.erase(s.begin() + 1);
             return s;
         }},
        {"erase line raised",
         [this](Steps s) {
             // The extra line stays up through the remaining steps, because none of them clears
             // it; it goes away when the frame ends.
             s.insert(s.begin() + 1, [this] { drive.set(C::kErase); });
             return s;
         }},
    };
    // Every fault gets its own word, so a wrongly programmed one cannot hide behind another. Six
    // faults use 0x08000200 to 0x08000214, and the good program at the end goes to 0x08000218.
    uint32_t address = 0x08000200;
    for (const auto& [name, reorder] : faults) {
        drive.begin(false);
        drive.reg(family::kEepromAddress, address);
        drive.reg(family::kEepromDataIn, 0);
        for (auto& step : reorder(drive.programSteps()))
            step();
        drive.end();
        EXPECT_EQ(mainWord(address), 0xFFFFFFFFu) << name;
        address += 4;
    }
    // A lower bound, because one misplaced step may cause later steps of the same sequence to be
    // rejected too.
    EXPECT_GE(controller.rejectedSteps(), faults.size());
    EXPECT_EQ(controller.completedOperations(), 0u);
    // A correct program after the faults still works.
    drive.program(address, 0xA5A5A5A5);
    EXPECT_EQ(mainWord(address), 0xA5A5A5A5u);
}

TEST_F(Gen2, InformationBlockAndMainFlashAreSeparateArrays)
{
    drive.program(0x08000F90, 0x11111111, true);
    EXPECT_EQ(infoWord(0x08000F90), 0x11111111u);
    EXPECT_EQ(mainWord(0x08000F90), 0xFFFFFFFFu);
    // The same address is used in both arrays with different data, so reading from the wrong one
    // would show at once.
    drive.program(0x08000F90, 0x22222222);
    EXPECT_EQ(drive.readWord(0x08000F90, true), 0x11111111u);
    EXPECT_EQ(drive.readWord(0x08000F90), 0x22222222u);
}

TEST_F(Gen2, DataOutHoldsTheWordOnlyAfterTheSenseSettles)
{
    drive.program(0x08000040, 0xCAFEF00D);
    drive.begin(false);
    drive.reg(family::kEepromAddress, 0x08000040);
    drive.set(C::kRow | C::kColumn | C::kSense);
    uint32_t reads[4];
    for (uint32_t& r : reads)
        r = drive.get(family::kEepromDataOut);
    drive.end();
    // The first read must not yet give the word and the fourth must. The second and third are left
    // open.
    EXPECT_NE(reads[0], 0xCAFEF00Du);
    EXPECT_EQ(reads[3], 0xCAFEF00Du);
}

TEST_F(Gen2, PageEraseOfOneSectorClearsOnlyItsWordsOfThePage)
{
    // Eight consecutive words give two for each sector. Erasing sector 2 must restore 0x08001008
    // and 0x08001018 and leave the other six at zero.
    for (uint32_t a = 0x08001000; a < 0x08001020; a += 4)
        drive.program(a, 0);
    drive.program(0x08002004, 0);          // same sector, next page
    drive.sectorErase(0x08001008, false);  // sector 2
    for (uint32_t a = 0x08001000; a < 0x08001020; a += 4)
        EXPECT_EQ(mainWord(a), ((a >> 2) & 3) == 2 ? 0xFFFFFFFFu : 0u) << std::hex << a;
    EXPECT_EQ(mainWord(0x08002004), 0u);
    EXPECT_EQ(controller.lastOperation().kind, C::Kind::PageErase);
}

TEST_F(Gen2, FullPageEraseWithSectorBitsSetErasesTheSamePage)
{
    drive.program(0x08003000, 0);
    drive.program(0x08003FFC, 0);
    drive.program(0x08004000, 0);
    drive.pageErase(0x0800300C);
    EXPECT_EQ(mainWord(0x08003000), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x08003FFC), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x08004000), 0u);
    const auto& steps = controller.lastOperation().steps;
    // Step 1 raises store and step 2 drops erase, so their distance is the high-voltage phase. The
    // record covers the last of the four sector passes.
    EXPECT_EQ(steps[2].timeUs - steps[1].timeUs, 25000u);
}

TEST_F(Gen2, MassEraseCoversTheInformationPageOnlyWithInformationSelect)
{
    drive.program(0x08000000, 0);
    drive.program(0x0801FFFC, 0);
    drive.program(0x08000F80, 0, true);
    drive.massErase(false);
    EXPECT_EQ(mainWord(0x08000000), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x0801FFFC), 0xFFFFFFFFu);
    // The information word must survive the first mass erase, otherwise the second one would prove
    // nothing.
    EXPECT_EQ(infoWord(0x08000F80), 0u);
    drive.massErase(true);
    EXPECT_EQ(infoWord(0x08000F80), 0xFFFFFFFFu);
    EXPECT_EQ(controller.lastOperation().kind, C::Kind::MassErase);
}

TEST_F(Gen1, PageEraseTakesOneWholePageOfTheSelectedArray)
{
    drive.program(0x00001000, 0);
    drive.program(0x00001FFC, 0);
    drive.program(0x00002000, 0);
    drive.program(0x00000200, 0, true);
    drive.program(0x000003FC, 0, true);
    drive.program(0x00000400, 0, true);
    // An address in the middle of the page is used on purpose: 0x1800 must erase 0x1000 to 0x1FFF.
    // The information erase below does the same with 0x300 in the 512-byte page 0x200 to 0x3FF.
    drive.pageErase(0x00001800);
    EXPECT_EQ(mainWord(0x00001000), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x00001FFC), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x00002000), 0u);
    drive.pageErase(0x00000300, true);
    EXPECT_EQ(infoWord(0x00000200), 0xFFFFFFFFu);
    EXPECT_EQ(infoWord(0x000003FC), 0xFFFFFFFFu);
    EXPECT_EQ(infoWord(0x00000400), 0u);
}

TEST_F(Gen1, BlockEraseTakesItsBlockAndWithInformationSelectItsInformationPages)
{
    drive.program(0x00000000, 0);
    drive.program(0x00008000, 0);
    drive.program(0x0000FFFC, 0);
    drive.program(0x00000000, 0, true);  // boot area, block 0
    drive.program(0x00008000, 0, true);  // information of block 1
    drive.program(0x000087FC, 0, true);
    drive.blockErase(0x00008000, false);
    EXPECT_EQ(mainWord(0x00008000), 0xFFFFFFFFu);
    EXPECT_EQ(mainWord(0x0000FFFC), 0xFFFFFFFFu);
    // Block 0 must keep its word although the mass line was raised: on this generation that line
    // with an address takes one block, not the whole array.
    EXPECT_EQ(mainWord(0x00000000), 0u);
    EXPECT_EQ(infoWord(0x00008000), 0u);
    drive.blockErase(0x00008000, true);
    EXPECT_EQ(infoWord(0x00008000), 0xFFFFFFFFu);
    EXPECT_EQ(infoWord(0x000087FC), 0xFFFFFFFFu);
    EXPECT_EQ(infoWord(0x00000000), 0u);
    EXPECT_EQ(mainWord(0x00000000), 0u);
    EXPECT_EQ(controller.lastOperation().kind, C::Kind::BlockErase);
}

TEST_F(Gen1, InformationAddressesSelectTheirBlockByBits16To15)
{
    drive.program(0x00008004, 0x5A5A5A5A, true);
    // 0x00008004 >> 15 is 1 and 0x00000004 >> 15 is 0, so equal offsets fall into different blocks
    // and the second read finds an erased word.
    EXPECT_EQ(drive.readWord(0x00008004, true), 0x5A5A5A5Au);
    EXPECT_EQ(drive.readWord(0x00000004, true), 0xFFFFFFFFu);
}

TEST_F(Gen2, ResetReturnsTheRegistersButKeepsTheArrays)
{
    drive.program(0x08000000, 0x1234);
    controller.write(family::kEepromKey, 4, family::kEepromUnlockKey);
    controller.reset();
    // Starts at 1 so that a read that never fills in the value cannot pass for a cleared key.
    uint32_t key = 1;
    controller.read(family::kEepromKey, 4, key);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(mainWord(0x08000000), 0x1234u);
}

TEST_F(Gen2, HighVoltagePhasesCutShortChangeNothing)
{
    // A loader with a delay factor far too small: the column pulse and the erase store phase shrink.
    drive.begin(false);
    drive.reg(family::kEepromAddress, 0x08000300);
    drive.reg(family::kEepromDataIn, 0);
    drive.set(C::kRow | C::kProgram);
    drive.set(C::kStore);
    drive.set(C::kColumn);
    // The pulse gets 5 us instead of 25, and the waits before it are zero as well. The message
    // looked for is the one about the pulse.
    drive.wait(5);
    drive.clear(C::kColumn);
    drive.clear(C::kProgram);
    drive.clear(C::kRow | C::kStore);
    drive.end();
    EXPECT_EQ(mainWord(0x08000300), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("program pulse of 5 us"));

    // The word is set to zero first, since an erase that wrongly succeeded would be invisible on a
    // word that is already all ones.
    drive.program(0x08000400, 0);
    drive.begin(false);
    drive.reg(family::kEepromAddress, 0x08000400);
    drive.set(C::kRow | C::kErase);
    drive.set(C::kStore);
    drive.wait(1000);
    drive.clear(C::kErase);
    drive.clear(C::kRow | C::kStore);
    drive.end();
    EXPECT_EQ(mainWord(0x08000400), 0u);
    EXPECT_TRUE(context.logged("store phase of 1000 us"));
}

// Each wait of a word program one microsecond short of its prescribed length: the word stays
// erased and the controller says which wait it was. The recovery after a program holds off the
// next command the same way.
TEST_F(Gen2, EveryProgramWaitCutShortChangesNothing)
{
    // The text is the message expected in the log. Messages stay in the context for the whole
    // test, so each case needs a different text or an earlier one could satisfy it.
    struct Case
    {
        const char* wait;
        uint64_t row, store, pulse, release;
    };
    const Case cases[] = {{"row and program before store of 6 us", 6, 13, 25, 7},
                          {"store before the column of 12 us", 7, 12, 25, 7},
                          {"program pulse of 24 us", 7, 13, 24, 7},
                          {"program off before release of 6 us", 7, 13, 25, 6}};
    uint32_t address = 0x08000500;
    for (const Case& c : cases) {
        drive.begin(false);
        drive.reg(family::kEepromAddress, address);
        drive.reg(family::kEepromDataIn, 0);
        drive.set(C::kRow | C::kProgram);
        drive.wait(c.row);
        drive.set(C::kStore);
        drive.wait(c.store);
        drive.set(C::kColumn);
        drive.wait(c.pulse);
        drive.clear(C::kColumn);
        drive.clear(C::kProgram);
        drive.wait(c.release);
        drive.clear(C::kRow | C::kStore);
        drive.wait(2);
        drive.end();
        EXPECT_EQ(mainWord(address), 0xFFFFFFFFu) << c.wait;
        EXPECT_TRUE(context.logged(c.wait)) << c.wait;
        address += 4;
    }

    // Two words in one frame: the second starts 1 us after the first's release and is refused.
    drive.begin(false);
    drive.reg(family::kEepromAddress, address);
    drive.reg(family::kEepromDataIn, 0);
    auto steps = drive.programSteps();
    // The final release is replaced by one without its 2 us wait, so the 1 us below is the entire
    // recovery time. The second word then follows without ending the frame.
    steps.back() = [&] { drive.clear(C::kRow | C::kStore); };
    for (auto& step : steps)
        step();
    drive.wait(1);
    drive.reg(family::kEepromAddress, address + 4);
    drive.reg(family::kEepromDataIn, 0);
    for (auto& step : drive.programSteps())
        step();
    drive.end();
    // The first word counts as complete at the release of its lines; the short recovery costs only
    // the word after it.
    EXPECT_EQ(mainWord(address), 0u);
    EXPECT_EQ(mainWord(address + 4), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("during the recovery after a program"));
}
