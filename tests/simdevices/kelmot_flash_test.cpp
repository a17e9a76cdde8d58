// The kelmot flash: check values, row programming and the two-half erase, driven by raw
// register writes in the order the kelmot loader uses.
#include "family_registers.h"
#include "kelmot_ecc.h"
#include "kelmot_flash.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vsim;
using K = KelmotFlash;

// An input with a single bit set returns exactly one column of the matrix, and zero returns zero.
// Address bits have columns as well, so the same data has different check values at different
// places.
TEST(KelmotEcc, MatchesTheColumnsOfTheMatrix)
{
    struct Case
    {
        uint32_t address, data;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, 0, 0x00},          {0, 1, 0x23},           // byte 0 of D(0)
        {0, 0x100, 0x46},                              // byte 1 of D(0)
        {4, 0, 0x38},                                  // byte 0 of A(2)
        {0, 0xFFFFFFFF, 0xEE}, {0x80000000, 0, 0xA4},  // byte 3 of A(7)
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelmotEcc(c.address, c.data), c.expected) << std::hex << c.address << " " << c.data;
    // Linear over address and data: the value of two bits is the XOR of their columns.
    EXPECT_EQ(kelmotEcc(4, 0x101), 0x38 ^ 0x23 ^ 0x46);
}

namespace {

// The flash is unlocked once on construction and stays so. Google Test builds a new fixture for
// each test, so array contents, log and settings never carry over between tests.
struct Kelmot : ::testing::Test
{
    Kelmot() { unlock(); }

    void unlock() { flash.write(family::kKelmotFlashKey, 4, family::kKelmotUnlockKey); }
    void reg(uint32_t offset, uint32_t v) { flash.write(offset, 4, v); }
    // The control register is rewritten from the copy in control, one write per call. Lines are
    // raised one call at a time because the flash checks the order in which they change.
    void set(uint32_t bits) { reg(family::kKelmotFlashControl, control |= bits); }
    void clear(uint32_t bits) { reg(family::kKelmotFlashControl, control &= ~bits); }
    // One delay unit is 8 cycles, which the tests see as 1 us of virtual time. With a divider of
    // 4, a strobe of 20 units takes 20 * 8 / 4 = 40 cycles, which is 5 us.
    void delay(uint32_t n) { context.cycles += n * 8ull / delayDivider; }

    // Leaves both enables on and the data area selected. Bits 9 to 14 and 17 to 20 are cleared,
    // and the unchanged value is written once more before the area is chosen.
    void prologue()
    {
        set(K::kEnableA);
        set(K::kEnableB);
        clear(0x3Fu << 9);
        clear(0xFu << 17);
        reg(family::kKelmotFlashControl, control);
        set(K::kDataArea);
    }
    // The waits of a program pulse in delay units: program, store, strobe, release, recovery.
    uint32_t programWaits[5] = {5, 10, 20, 5, 10};
    // Makes eight control writes, which are the eight recorded steps: row, program, store and
    // strobe up, then strobe, program, store and row down. The caller must have selected exactly
    // one area and loaded the address first.
    void programPulse()
    {
        set(K::kRowSelect);
        set(K::kProgram);
        delay(programWaits[0]);
        set(K::kStore);
        delay(programWaits[1]);
        set(K::kStrobe);
        delay(programWaits[2]);
        clear(K::kStrobe);
        clear(K::kProgram);
        delay(programWaits[3]);
        clear(K::kStore);
        clear(K::kRowSelect);
        delay(programWaits[4]);
    }
    // The store phase runs from store up, step 2, to erase down, step 3. Erase has to fall before
    // store, in the same way as program does in a program pulse.
    void erasePulse()
    {
        set(K::kRowSelect);
        set(K::kErase);
        delay(5);
        set(K::kStore);
        delay(40000);
        clear(K::kErase);
        delay(5);
        clear(K::kStore);
        clear(K::kRowSelect);
        delay(10);
    }
    // Undoes the prologue in reverse, B before A. The check area is cleared even if it was not
    // selected, so one epilogue serves all the callers.
    void epilogue()
    {
        clear(K::kCheckArea);
        clear(1u << 21);
        clear(K::kEnableB);
        clear(K::kEnableA);
    }

    // The loader's write: whole 32-byte units, check values from ecc unless overridden.
    void flashWrite(uint32_t address, const uint32_t* words, unsigned rows, int wrongCheckWord = -1)
    {
        // A row is 16 bytes and has its own data pulse. The check values of a 32-byte unit are
        // written along with its first row, so when the address is aligned to 32 bytes, words must
        // hold all eight values of the unit even if rows is 1.
        for (unsigned r = 0; r < rows; ++r, address += 16) {
            const uint32_t* w = words + 4 * r;
            prologue();
            reg(family::kKelmotFlashData0, w[0]);
            reg(family::kKelmotFlashData1, w[1]);
            reg(family::kKelmotFlashData2, w[2]);
            reg(family::kKelmotFlashData3, w[3]);
            // The address register counts 16-byte rows for the data area, so 0x1000 becomes 0x100.
            // For the check area below it counts 32-byte units, and the same address becomes 0x80.
            reg(family::kKelmotFlashAddress, address >> 4);
            programPulse();
            clear(K::kDataArea);
            // Bit 4 is clear in the first row of a unit. A write that starts at the second row
            // therefore programs no check values for that unit.
            if ((address & 0x10) == 0) {
                uint32_t check[2] = {0, 0};
                for (unsigned i = 0; i < 8; ++i) {
                    uint8_t e = kelmotEcc(address + 4 * i, w[i]);
                    if (static_cast<int>(i) == wrongCheckWord)
                        e ^= 0x01;
                    // The values are packed with the lowest word in the lowest byte. Word 5 goes
                    // to check[1], bits 8 to 15.
                    check[i / 4] |= static_cast<uint32_t>(e) << (8 * (i % 4));
                }
                set(K::kCheckArea);
                reg(family::kKelmotFlashAddress, address >> 5);
                reg(family::kKelmotFlashCheck0, check[0]);
                reg(family::kKelmotFlashCheck1, check[1]);
                programPulse();
                epilogue();
            }
        }
        epilogue();
    }

    // Takes the start of a 32 KiB sector. Each data half of 0x4000 bytes needs its own pulse, and
    // a third one clears the check area. If that one were left out, old check values would stay
    // behind erased data.
    void flashErase(uint32_t address)
    {
        prologue();
        reg(family::kKelmotFlashAddress, address >> 4);
        erasePulse();
        clear(K::kDataArea);
        set(K::kDataArea);
        reg(family::kKelmotFlashAddress, (address + 0x4000) >> 4);
        erasePulse();
        clear(K::kDataArea);
        set(K::kCheckArea);
        reg(family::kKelmotFlashAddress, address >> 5);
        erasePulse();
        epilogue();
    }

    // Returns what a bus read shows, which depends on the check values. Tests about the stored
    // bits look at data() and check() instead.
    uint32_t busWord(uint32_t address)
    {
        uint32_t v;
        std::memcpy(&v, flash.busView().data() + address, 4);
        return v;
    }

    test::TestContext context;
    bool clock = true;
    bool writable = true;
    // The two callbacks read clock and writable whenever they are called, so a test can switch
    // them at any time. They and the context are declared earlier so that they exist before the
    // flash.
    KelmotFlash flash{0, 256 * 1024, context, {[this] { return clock; }, [this] { return writable; }}};
    uint32_t control = 0;
    unsigned delayDivider = 1;  // > 1: a delay routine that counts too few cycles
    const uint32_t unit[8] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                              0x55555555, 0x66666666, 0x77777777, 0x88888888};
};

}  // namespace

TEST_F(Kelmot, ErasedFlashReadsAsOnes)
{
    // An erased check byte is 0xFF, while kelmotEcc(0, 0xFFFFFFFF) is 0xEE. An erased word must
    // read as ones although its check value does not match the formula.
    EXPECT_EQ(busWord(0), 0xFFFFFFFFu);
    EXPECT_EQ(busWord(0x3FFFC), 0xFFFFFFFFu);
}

TEST_F(Kelmot, AUnitWrittenWithItsCheckValuesReadsBack)
{
    flashWrite(0x1000, unit, 2);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(busWord(0x1000 + 4 * i), unit[i]);
        // There is one check byte for each data word, so the index is the byte address divided by
        // 4: 0x1000 gives 0x400.
        EXPECT_EQ(flash.check().byte((0x1000 + 4 * i) / 4), kelmotEcc(0x1000 + 4 * i, unit[i]));
    }
    EXPECT_FALSE(context.logged("do not fit"));
    // The steps carry their virtual times: 10 delay units of store before the strobe, 20 of strobe.
    const auto& steps = flash.lastPulseSteps();
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[3].timeUs - steps[2].timeUs, 10u);
    EXPECT_EQ(steps[4].timeUs - steps[3].timeUs, 20u);
}

TEST_F(Kelmot, AWrongCheckValueCorruptsTheReadBack)
{
    flashWrite(0x2000, unit, 2, 5);
    // Words 4 and 5 share a row, and only word 5 got a check value with its lowest bit flipped.
    // The damage must stay within that word.
    EXPECT_EQ(busWord(0x2000 + 4 * 4), unit[4]);
    EXPECT_NE(busWord(0x2000 + 4 * 5), unit[5]);
    EXPECT_TRUE(context.logged("do not fit"));
}

TEST_F(Kelmot, ARowWithoutItsCheckValuesDoesNotReadBack)
{
    flashWrite(0x3010, unit, 1);  // second row of a unit: the loader writes no check values
    EXPECT_NE(busWord(0x3010), unit[0]);
}

TEST_F(Kelmot, EraseTakesBothDataHalvesAndTheCheckAreaOfItsSector)
{
    flashWrite(0x0000, unit, 2);
    flashWrite(0x4000, unit, 2);
    // This is the last unit of the sector; its final word is at 0x7FFC. Together with 0x0000,
    // 0x4000 and the neighbour at 0x8000 it marks both halves and the sector's end.
    flashWrite(0x7FE0, unit, 2);
    flashWrite(0x8000, unit, 2);
    flashErase(0x0000);
    EXPECT_EQ(busWord(0x0000), 0xFFFFFFFFu);
    EXPECT_EQ(busWord(0x4000), 0xFFFFFFFFu);
    EXPECT_EQ(busWord(0x7FFC), 0xFFFFFFFFu);
    EXPECT_EQ(flash.check().byte(0x4000 / 4), 0xFF);
    EXPECT_EQ(busWord(0x8000), unit[0]);
    const auto& steps = flash.lastPulseSteps();
    EXPECT_EQ(steps[3].timeUs - steps[2].timeUs, 40000u);
}

TEST_F(Kelmot, PulsesWithoutKeyClockWriteAccessOrAreaChangeNothing)
{
    // Each fault is applied around a full correct write and undone before the next one, so a
    // failure points to one missing condition.
    struct Fault
    {
        const char* name;
        std::function<void(Kelmot&)> apply, undo;
    };
    const Fault faults[] = {
        {"locked", [](Kelmot& k) { k.reg(family::kKelmotFlashKey, 0); }, [](Kelmot& k) { k.unlock(); }},
        {"clock off", [](Kelmot& k) { k.clock = false; }, [](Kelmot& k) { k.clock = true; }},
        {"write access off", [](Kelmot& k) { k.writable = false; }, [](Kelmot& k) { k.writable = true; }},
    };
    for (const Fault& f : faults) {
        f.apply(*this);
        flashWrite(0x5000, unit, 2);
        f.undo(*this);
        // The arrays are checked directly, because a bus read alone would not tell whether data,
        // check values or both had changed.
        EXPECT_EQ(flash.data().word(0x5000), 0xFFFFFFFFu) << f.name;
        EXPECT_EQ(flash.check().byte(0x5000 / 4), 0xFF) << f.name;
    }
    // Neither area selected.
    set(K::kEnableA | K::kEnableB);
    reg(family::kKelmotFlashAddress, 0x5000 >> 4);
    programPulse();
    EXPECT_EQ(flash.data().word(0x5000), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("not exactly one"));
    EXPECT_EQ(flash.completedPulses(), 0u);
}

TEST_F(Kelmot, AProgramPulseOutOfOrderChangesNothing)
{
    prologue();
    reg(family::kKelmotFlashData0, 0);
    reg(family::kKelmotFlashAddress, 0x6000 >> 4);
    set(K::kRowSelect);
    set(K::kProgram);
    set(K::kStrobe);  // strobe before store
    set(K::kStore);
    clear(K::kStrobe);
    clear(K::kProgram);
    clear(K::kStore);
    clear(K::kRowSelect);
    epilogue();
    // All four lines were up at some point, so it is the order of the edges that decides, not the
    // combination reached.
    EXPECT_EQ(flash.data().word(0x6000), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("out of order"));
}

TEST_F(Kelmot, ProgrammingClearsBitsOnlyInDataAndCheckArea)
{
    const uint32_t first[8] = {0xF0F0F0F0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t second[8] = {0x0FF00FF0, 0, 0, 0, 0, 0, 0, 0};
    flashWrite(0x9000, first, 2);
    flashWrite(0x9000, second, 2);
    EXPECT_EQ(flash.data().word(0x9000), 0x00F000F0u);
    // A second write ANDs the check bytes just as it ANDs the data. The result is generally not
    // the check value of the combined word, so the raw arrays are compared here.
    EXPECT_EQ(flash.check().byte(0x9000 / 4), kelmotEcc(0x9000, 0xF0F0F0F0) & kelmotEcc(0x9000, 0x0FF00FF0));
}

TEST_F(Kelmot, PulsesCutShortChangeNothing)
{
    delayDivider = 4;
    flashWrite(0xA000, unit, 2);
    EXPECT_EQ(flash.data().word(0xA000), 0xFFFFFFFFu);
    EXPECT_TRUE(context.logged("strobe of 5 us too short"));
    delayDivider = 1;
    // The divider is back at 1, so this write succeeds. It gives the shortened erase below
    // something to destroy; 0xA000 lies in the sector that starts at 0x8000.
    flashWrite(0xA000, unit, 2);
    delayDivider = 4;
    flashErase(0x8000);
    EXPECT_EQ(busWord(0xA000), unit[0]);
    EXPECT_TRUE(context.logged("erase store phase of 10000 us too short"));
}

// Each wait of a program pulse one microsecond short of its prescribed length: nothing is
// programmed and the controller says which wait it was.
TEST_F(Kelmot, EveryProgramWaitCutShortChangesNothing)
{
    // The number is an index into programWaits, and the text contains the shortened length: 5 - 1,
    // 10 - 1, 20 - 1 and 5 - 1. The recovery at index 4 is not among the cases.
    const std::pair<unsigned, const char*> cases[] = {{0, "program before store of 4 us"},
                                                      {1, "store before the strobe of 9 us"},
                                                      {2, "strobe of 19 us"},
                                                      {3, "program off before store off of 4 us"}};
    uint32_t address = 0xB000;
    for (const auto& [wait, text] : cases) {
        const uint32_t prescribed = programWaits[wait];
        programWaits[wait] = prescribed - 1;
        flashWrite(address, unit, 2);
        // The full wait is restored before the next case, so one wait is short at a time. Each
        // case also moves on 32 bytes to an untouched unit.
        programWaits[wait] = prescribed;
        EXPECT_EQ(flash.data().word(address), 0xFFFFFFFFu) << text;
        EXPECT_TRUE(context.logged(text)) << text;
        address += 32;
    }
}
