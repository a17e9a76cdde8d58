// Clock controller, backup block and the peripheral bit-band alias as the loaders' clock
// preparation drives them.
#include "backup_block.h"
#include "bit_band.h"
#include "clock_controller.h"
#include "test_context.h"

#include <gtest/gtest.h>

using namespace vsim;

namespace {

// Bit 27 is 0x08000000, so the masks 0x08000010 and 0x08000018 used below include it.
constexpr uint32_t kBackupClock = 1u << 27;

// Wires the blocks as on the chip: the alias writes through to the backup block, which asks the
// clock controller whether its clock runs. The answer comes from a callback, so a change by
// setClocks counts for the next access. The member order matters, since alias is built from
// backup.
struct ClockBackup : ::testing::Test
{
    uint32_t readBackup(uint32_t offset)
    {
        uint32_t v = 0;
        backup.read(offset, 4, v);
        return v;
    }
    // Replaces the whole register, so a clock missing from the mask goes off.
    void setClocks(uint32_t mask) { clock.write(ClockController::kPeripheralClock, 4, mask); }

    test::TestContext context;
    ClockController clock;
    BackupBlock backup{0x400D8000, context, [this] { return clock.clockOn(kBackupClock); }, {}};
    BitBandAlias alias{backup};
};

// Each bit has a 4-byte word in the alias, so a byte takes 32 bytes. Byte 0x400D8002, bit 6 gives
// 2 * 32 + 24 = 88, the same word as bit 22 of 0x400D8000 (22 * 4).
uint32_t aliasOffset(uint32_t address, unsigned bit) { return (address - 0x400D8000u) * 32 + bit * 4; }

}  // namespace

TEST_F(ClockBackup, BackupWritesNeedTheBackupClock)
{
    EXPECT_FALSE(clock.clockOn(kBackupClock));
    backup.write(BackupBlock::kRegister14, 4, 0x3F);
    EXPECT_EQ(readBackup(BackupBlock::kRegister14) & BackupBlock::kRegulatorField, 0u);
    EXPECT_TRUE(context.logged("peripheral clock off"));
    setClocks(0x08000010);
    // 0x3F in the low bits and 5 in bits 10:8 make the 0x53F read back.
    backup.write(BackupBlock::kRegister14, 4, 0x3F | (5u << 8));
    EXPECT_EQ(readBackup(BackupBlock::kRegister14), 0x53Fu);
}

TEST_F(ClockBackup, HsiReadyFollowsHsiOn)
{
    setClocks(kBackupClock);
    const uint32_t r15 = readBackup(BackupBlock::kRegister15);
    EXPECT_EQ(r15 & BackupBlock::kHsiReady, BackupBlock::kHsiReady);
    backup.write(BackupBlock::kRegister15, 4, r15 & ~BackupBlock::kHsiOn);
    EXPECT_EQ(readBackup(BackupBlock::kRegister15) & BackupBlock::kHsiReady, 0u);
    // Writes the ready bit as 0 on purpose: it has to follow HSI on, not the value written.
    backup.write(BackupBlock::kRegister15, 4, (r15 | BackupBlock::kHsiOn) & ~BackupBlock::kHsiReady);
    EXPECT_EQ(readBackup(BackupBlock::kRegister15) & BackupBlock::kHsiReady, BackupBlock::kHsiReady);

    // With the option set, the ready bit stays 0 although HSI is switched on. The clock callback
    // is constantly true, so a stopped clock cannot be the cause.
    BackupBlock stuck{0x400D8000, context, [] { return true; }, {true}};
    stuck.write(BackupBlock::kRegister15, 4, BackupBlock::kHsiOn);
    uint32_t v = 0;
    stuck.read(BackupBlock::kRegister15, 4, v);
    EXPECT_EQ(v & BackupBlock::kHsiReady, 0u);
}

TEST_F(ClockBackup, BackupRegistersSurviveASystemResetAndClocksDoNot)
{
    setClocks(0x08000018);
    backup.write(BackupBlock::kRegister14, 4, BackupBlock::kDirectReadFlag);
    clock.write(0x0C, 4, 0x123);
    backup.reset();
    clock.reset();
    EXPECT_EQ(readBackup(BackupBlock::kRegister14), BackupBlock::kDirectReadFlag);
    EXPECT_EQ(clock.reg(0x0C), 0u);
    EXPECT_EQ(clock.reg(ClockController::kPeripheralClock), ClockController::kOwnClock);
}

TEST_F(ClockBackup, BitBandAliasSwitchesOneBitOfTheBackupRegister)
{
    setClocks(kBackupClock);
    const uint32_t r15 = 0x400D8000 + BackupBlock::kRegister15;
    ASSERT_TRUE(alias.write(aliasOffset(r15, 15), 4, 0));
    // Bit 15 is LSI on. Comparing the whole register shows that the alias write left the other
    // bits alone.
    EXPECT_EQ(readBackup(BackupBlock::kRegister15), BackupBlock::kRegister15PowerOn & ~BackupBlock::kLsiOn);
    uint32_t bit = 1;
    ASSERT_TRUE(alias.read(aliasOffset(r15, 15), 4, bit));
    EXPECT_EQ(bit, 0u);
    ASSERT_TRUE(alias.write(aliasOffset(r15 + 2, 6), 4, 1));  // byte 2, bit 6 = bit 22: HSI on
    ASSERT_TRUE(alias.write(aliasOffset(r15, 15), 4, 1));
    EXPECT_EQ(readBackup(BackupBlock::kRegister15), BackupBlock::kRegister15PowerOn);
    // The alias region starts at 0x42000000: 0xD8000 * 32 = 0x01B00000 is added to it.
    EXPECT_EQ(alias.base(), 0x43B00000u);
}
