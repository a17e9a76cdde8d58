// Every model gets a flash window at its flash base, its controllers, and no overlapping blocks.
#include "backup_block.h"
#include "clock_controller.h"
#include "eeprom_controller.h"
#include "family_registers.h"
#include "flash_memory.h"
#include "model_devices.h"
#include "models.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vsim;

TEST(ModelDevices, EachModelMapsItsFlashAndControllersWithoutOverlap)
{
    for (const TargetModel& model : allModels()) {
        test::TestContext context;
        auto devices = makeModelDevices(model.name, context);
        ASSERT_FALSE(devices.empty()) << model.name;

        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        bool flashMapped = false, bitBand = false, nonVolatile = false;
        for (auto& d : devices) {
            // Ranges are half open and widened to 64 bits, so a block that ends at the top of the
            // 32-bit address space does not wrap to zero and upset the comparison.
            ranges.push_back({d->base(), uint64_t(d->base()) + d->size()});
            if (auto* mem = dynamic_cast<MemoryDevice*>(d.get())) {
                flashMapped = d->base() == model.flashBase && d->size() == model.flashSize && mem->backing() != nullptr;
                EXPECT_EQ(d->base() % 4096, 0u);
            }
            // On cores with bit-banding the peripheral alias region starts at 0x42000000. A device
            // at or above that address must be present exactly when the model's core has the
            // feature.
            bitBand = bitBand || d->base() >= 0x42000000u;
            nonVolatile = nonVolatile || dynamic_cast<NonVolatile*>(d.get()) != nullptr;
        }
        std::sort(ranges.begin(), ranges.end());
        // After sorting by base, comparing neighbours is enough: if each range ends before the
        // next one starts, no two ranges can overlap.
        for (size_t i = 1; i < ranges.size(); ++i)
            EXPECT_LE(ranges[i - 1].second, ranges[i].first) << model.name;
        EXPECT_TRUE(flashMapped) << model.name;
        EXPECT_TRUE(nonVolatile) << model.name;
        EXPECT_EQ(bitBand, hasBitBand(model.core)) << model.name;
    }
}

TEST(ModelDevices, FactoryTrimsOfCorielAndHeskarSitInSectorZeroOfTheInformationPage)
{
    // The third model is the counterexample: its information page must still be erased at the trim
    // words, which shows that the values come from the model and not from the controller.
    for (const char* name : {"coriel", "heskar", "dunmar"}) {
        test::TestContext context;
        auto devices = makeModelDevices(name, context);
        EepromController* eeprom = nullptr;
        for (auto& d : devices)
            if (auto* e = dynamic_cast<EepromController*>(d.get()))
                eeprom = e;
        ASSERT_NE(eeprom, nullptr);
        const bool factory = std::string(name) != "dunmar";
        EXPECT_EQ(eeprom->info().word(0xF80) != 0xFFFFFFFFu, factory) << name;
        // The low six bits are 0x25 with factory trims and 0x3F when erased. 0xF80 and 0xF90 both
        // have sector bits 0, while 0xF84 checked below belongs to sector 1 and stays erased.
        EXPECT_EQ(eeprom->info().word(0xF90) & 0x3F, factory ? 0x25u : 0x3Fu) << name;
        EXPECT_EQ(eeprom->info().word(0xF84), 0xFFFFFFFFu) << name;
    }
}

TEST(ModelDevices, DeviceOptionsOfTheCommandLine)
{
    // One options object goes through all the calls, so later lines also check that a switch can
    // be taken back.
    DeviceOptions options;
    EXPECT_TRUE(applyDeviceOption("--boot", "uart", options));
    EXPECT_TRUE(options.bootUart);
    EXPECT_TRUE(applyDeviceOption("--fault", "uart-silent", options));
    EXPECT_TRUE(options.uartSilent);
    // An unknown value is refused by returning false, and this holds for known option names too.
    EXPECT_FALSE(applyDeviceOption("--boot", "rom", options));
    EXPECT_FALSE(applyDeviceOption("--fault", "no-probe", options));
    EXPECT_TRUE(applyDeviceOption("--boot", "flash", options));
    EXPECT_FALSE(options.bootUart);
    // No call has touched this setting yet, so the line checks its default.
    EXPECT_TRUE(options.directReadAtPowerOn);
    EXPECT_TRUE(applyDeviceOption("--direct-read", "off", options));
    EXPECT_FALSE(options.directReadAtPowerOn);
    EXPECT_FALSE(applyDeviceOption("--direct-read", "0", options));
    EXPECT_TRUE(applyDeviceOption("--direct-read", "on", options));
    EXPECT_TRUE(options.directReadAtPowerOn);
}

// The boot-area and high-RAM groups show main flash on the bus only while bit 11 of backup
// register 14 is set (from power-on unless --direct-read off); the low-RAM group always does.
// The array itself, which the controller reads, never changes.
TEST(ModelDevices, MainFlashReadsOnTheBusOnlyWhileTheBackupFlagAllows)
{
    struct Case
    {
        const char* model;
        bool gated;
    };
    for (const Case& c : {Case{"azurin", true}, Case{"coriel", true}, Case{"iltram", false}}) {
        for (const bool atPowerOn : {true, false}) {
            const std::string what = std::string(c.model) + (atPowerOn ? ", flag set at power-on" : ", flag clear");
            DeviceOptions options;
            options.directReadAtPowerOn = atPowerOn;
            test::TestContext context;
            auto devices = makeModelDevices(c.model, context, options);
            FlashMemory* window = nullptr;
            BackupBlock* backup = nullptr;
            ClockController* clock = nullptr;
            EepromController* eeprom = nullptr;
            for (auto& d : devices) {
                // Keeps the first device of each type and leaves the pointer null if there is
                // none, which the assertion after the loop catches.
                window = window ? window : dynamic_cast<FlashMemory*>(d.get());
                backup = backup ? backup : dynamic_cast<BackupBlock*>(d.get());
                clock = clock ? clock : dynamic_cast<ClockController*>(d.get());
                eeprom = eeprom ? eeprom : dynamic_cast<EepromController*>(d.get());
            }
            ASSERT_TRUE(window && backup && clock && eeprom) << what;
            // The array is programmed directly, without key or line sequence. The window was
            // created before this, so it has to pick up changes made to the array later.
            eeprom->main().programWord(0x100, 0x12345678);
            auto shown = [window](uint32_t offset) {
                uint32_t word = 0;
                window->read(offset, 4, word);
                const uint8_t* bytes = window->backing() + offset;
                // Reads the word a second time through the mapped bytes, lowest byte first,
                // because both ways of access must agree. The top byte is widened before the
                // shift, since 0x80 or more shifted by 24 would not fit a signed int.
                const uint32_t mapped = uint32_t(bytes[0]) | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
                EXPECT_EQ(word, mapped);
                return word;
            };
            // For a model without the gate the expected value is the word itself, so the same
            // checks serve both kinds.
            const uint32_t unreadable = c.gated ? FlashMemory::kUnreadableWord : 0x12345678u;
            EXPECT_EQ(backup->reg(BackupBlock::kRegister14) & BackupBlock::kDirectReadFlag,
                      atPowerOn ? BackupBlock::kDirectReadFlag : 0u)
                << what;
            EXPECT_EQ(shown(0x100), atPowerOn ? 0x12345678u : unreadable) << what;

            clock->write(ClockController::kPeripheralClock, 4, 0xFFFFFFFFu);
            // Writes the opposite of the power-on state, so both directions are covered: a
            // readable window must go dark and a dark one must open.
            backup->write(BackupBlock::kRegister14, 4, atPowerOn ? 0u : BackupBlock::kDirectReadFlag);
            EXPECT_EQ(shown(0x100), atPowerOn ? unreadable : 0x12345678u) << what << ", flag written";
            // A system reset must leave the backup register alone. If the flag returned to its
            // power-on value, the expectation below would be the wrong way round.
            backup->reset();
            EXPECT_EQ(shown(0x100), atPowerOn ? unreadable : 0x12345678u) << what << ", after a system reset";
            EXPECT_EQ(eeprom->main().word(0x100), 0x12345678u) << what;
        }
    }
}

TEST(ModelDevices, UartBootPinsPutTheBootRomIntoTheFlashWindow)
{
    DeviceOptions options;
    options.bootUart = true;
    for (const char* name : {"heskar", "kelmot"}) {
        test::TestContext context;
        const TargetModel& model = *findModel(name);
        auto devices = makeModelDevices(name, context, options);
        for (auto& d : devices) {
            auto* mem = dynamic_cast<MemoryDevice*>(d.get());
            if (mem == nullptr)
                continue;
            const uint8_t* rom = mem->backing();
            auto word = [rom](uint32_t at) {
                return uint32_t(rom[at]) | rom[at + 1] << 8 | rom[at + 2] << 16 | uint32_t(rom[at + 3]) << 24;
            };
            // The first two words of a Cortex-M vector table are the initial stack pointer and the
            // reset address. Bit 0 of the latter marks Thumb code, so flash base + 0x101 starts at
            // offset 0x100.
            EXPECT_EQ(word(0), 0x20000200u) << name;
            EXPECT_EQ(word(4), model.flashBase + 0x101) << name;
            // The low halfword 0xBF30 runs first and is the wfi. 0xE7FD at offset 0x102 branches
            // by -6 from 0x106, back to 0x100, so the core sleeps in a loop.
            EXPECT_EQ(word(0x100), 0xE7FDBF30u) << name << ": wfi; b back";
        }
    }
}
