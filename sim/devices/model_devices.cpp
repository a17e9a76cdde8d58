#include "model_devices.h"

#include "backup_block.h"
#include "bit_band.h"
#include "clock_controller.h"
#include "eeprom_controller.h"
#include "family_registers.h"
#include "flash_memory.h"
#include "kelmot_flash.h"
#include "keyed_registers.h"
#include "models.h"
#include "probe_firmware.h"
#include "uart_boot_loader.h"

namespace vsim {

namespace {

enum class Group { BootArea, HighRam, LowRam, Kelmot };

constexpr uint32_t kBootAreaBlock = 0x8000;
constexpr uint32_t kBootAreaInfoPage = 512;
constexpr uint32_t kBootAreaInfoPagesPerBlock = 4;
constexpr uint32_t kBootAreaBackupClock = 1u << 12;
constexpr uint32_t kBackupClock = 1u << 27;

// Factory trims in sector 0 of the information page: LSI (bits 4:0), HSI (bits 5:0), supply (bits 2:0).
constexpr uint32_t kTrimLsiOffset = 0xF80, kTrimLsi = 0x00000013;
constexpr uint32_t kTrimHsiOffset = 0xF90, kTrimHsi = 0x00000025;
constexpr uint32_t kTrimSupplyOffset = 0xFA0, kTrimSupply = 0x00000005;

// Kelmot: clock block with its key at 0x40000000, memory configuration block with its key at
// 0x400010F0 whose three registers at 0x100, 0x110, 0x120 inhibit flash writes with bits 10:9.
constexpr uint32_t kKelmotClockBase = 0x40000000;
constexpr uint32_t kKelmotClockEnable = 0x0C;
constexpr uint32_t kKelmotFlashClock = 1u << 3;
constexpr uint32_t kKelmotMemoryBase = 0x40001000;
constexpr uint32_t kKelmotMemoryKey = 0xF0;
constexpr uint32_t kKelmotFlashConfig = 0x100;
constexpr uint32_t kKelmotWriteInhibit = 3u << 9;

// Names not listed fall through to LowRam, unknown ones included, so makeModelDevices looks the
// model up before it asks for the group. HighRam and LowRam take the same path here.
Group groupOf(const std::string& model)
{
    if (model == "azurin" || model == "belvo")
        return Group::BootArea;
    if (model == "coriel" || model == "dunmar" || model == "eskel" || model == "farnol")
        return Group::HighRam;
    if (model == "kelmot")
        return Group::Kelmot;
    return Group::LowRam;
}

// The flash window shows the main array, or the boot ROM while the boot pins select it.
std::vector<uint8_t>& flashWindow(std::vector<uint8_t>& array, UartBootLoader& bootLoader, const DeviceOptions& options)
{
    return options.bootUart ? bootLoader.bootRom() : array;
}

void addEepromFamily(const TargetModel& model, Group group, TargetContext& context, const DeviceOptions& options,
                     UartBootLoader& bootLoader, std::vector<std::unique_ptr<BusDevice>>& devices)
{
    auto clock = std::make_unique<ClockController>();
    ClockController& clocks = *clock;

    EepromGeometry geometry;
    geometry.flashBase = model.flashBase;
    geometry.mainSize = model.flashSize;
    geometry.pageSize = model.pageSize;
    if (group == Group::BootArea) {
        geometry.generation = 1;
        geometry.blockSize = kBootAreaBlock;
        geometry.infoPageSize = kBootAreaInfoPage;
        geometry.infoPagesPerBlock = kBootAreaInfoPagesPerBlock;
    } else {
        geometry.generation = 2;
        geometry.infoPageSize = model.infoPageSize;
    }
    auto eeprom = std::make_unique<EepromController>(
        geometry, context, [&clocks] { return clocks.clockOn(ClockController::kFlashClock); });
    if (model.name == "coriel" || model.name == "heskar") {
        eeprom->info().programWord(kTrimLsiOffset, kTrimLsi);
        eeprom->info().programWord(kTrimHsiOffset, kTrimHsi);
        eeprom->info().programWord(kTrimSupplyOffset, kTrimSupply);
    }
    const uint32_t backupClock = group == Group::BootArea ? kBootAreaBackupClock : kBackupClock;
    const uint32_t backupBase = group == Group::BootArea ? family::kBackupBaseBootArea : family::kBackupBase;
    auto backup = std::make_unique<BackupBlock>(
        backupBase, context, [&clocks, backupClock] { return clocks.clockOn(backupClock); },
        BackupBlock::Options{options.hsiNeverReady, options.directReadAtPowerOn});

    auto window = std::make_unique<FlashMemory>(model.flashBase,
                                                flashWindow(eeprom->main().bytes(), bootLoader, options), context);
    // The boot-area and high-RAM groups read main flash on the bus only while the backup block's
    // flag allows it; the boot ROM, when the boot pins show it, always reads.
    if (group != Group::LowRam && !options.bootUart) {
        FlashMemory& shown = *window;
        shown.setBusReadable(options.directReadAtPowerOn);
        backup->onDirectReadChange([&shown](bool readable) { shown.setBusReadable(readable); });
    }
    devices.push_back(std::move(window));
    if (hasBitBand(model.core)) {
        devices.push_back(std::make_unique<BitBandAlias>(*clock));
        devices.push_back(std::make_unique<BitBandAlias>(*eeprom));
        devices.push_back(std::make_unique<BitBandAlias>(*backup));
    }
    devices.push_back(std::move(clock));
    devices.push_back(std::move(eeprom));
    devices.push_back(std::move(backup));
}

void addKelmot(const TargetModel& model, TargetContext& context, const DeviceOptions& options,
               UartBootLoader& bootLoader, std::vector<std::unique_ptr<BusDevice>>& devices)
{
    auto clock = std::make_unique<KeyedRegisters>("clock block", kKelmotClockBase, 0x00, family::kKelmotUnlockKey,
                                                  std::map<uint32_t, uint32_t>{{0x0C, 0}, {0x10, 0}}, context);
    auto memory = std::make_unique<KeyedRegisters>(
        "memory configuration", kKelmotMemoryBase, kKelmotMemoryKey, family::kKelmotUnlockKey,
        std::map<uint32_t, uint32_t>{
            {0x100, kKelmotWriteInhibit}, {0x110, kKelmotWriteInhibit}, {0x120, kKelmotWriteInhibit}},
        context);
    KeyedRegisters& clocks = *clock;
    KeyedRegisters& config = *memory;
    // Both gates start closed: the clock enable register resets to 0, and the register at 0x100 to
    // 3 << 9 = 0x600. To open them, software writes the key to both blocks, sets bit 3 (0x08) in
    // the first and clears bits 10:9 in the second; a value of 0x200 would still block writes.
    auto flash = std::make_unique<KelmotFlash>(
        model.flashBase, model.flashSize, context,
        KelmotFlash::Gates{[&clocks] { return (clocks.reg(kKelmotClockEnable) & kKelmotFlashClock) != 0; },
                           [&config] { return (config.reg(kKelmotFlashConfig) & kKelmotWriteInhibit) == 0; }});
    devices.push_back(
        std::make_unique<FlashMemory>(model.flashBase, flashWindow(flash->busView(), bootLoader, options), context));
    devices.push_back(std::move(clock));
    devices.push_back(std::move(memory));
    devices.push_back(std::move(flash));
}

}  // namespace

bool applyDeviceOption(const std::string& option, const std::string& value, DeviceOptions& options)
{
    if (option == "--boot" && (value == "uart" || value == "flash")) {
        options.bootUart = value == "uart";
        return true;
    }
    if (option == "--direct-read" && (value == "on" || value == "off")) {
        options.directReadAtPowerOn = value == "on";
        return true;
    }
    if (option == "--fault" && value == "uart-silent") {
        options.uartSilent = true;
        return true;
    }
    if (option == "--fault" && value == "hsi-not-ready") {
        options.hsiNeverReady = true;
        return true;
    }
    return false;
}

std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context,
                                                         const DeviceOptions& options)
{
    std::vector<std::unique_ptr<BusDevice>> devices;
    const TargetModel* m = findModel(model);
    // An unknown model gives an empty list, not an exception.
    if (m == nullptr)
        return devices;
    const Group group = groupOf(model);
    auto bootLoader =
        std::make_unique<UartBootLoader>(context, options.bootUart, options.uartSilent, m->flashBase, m->flashSize);
    if (group == Group::Kelmot)
        addKelmot(*m, context, options, *bootLoader, devices);
    else
        addEepromFamily(*m, group, context, options, *bootLoader, devices);
    // Moved in last, because the calls above still need *bootLoader for its ROM.
    devices.push_back(std::move(bootLoader));
    return devices;
}

std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context)
{
    return makeModelDevices(model, context, DeviceOptions{});
}

}  // namespace vsim

namespace vsim {

// The result keeps a reference to probe, which must therefore outlive it.
std::unique_ptr<ProbeFirmware> makeProbeFirmware(const std::string& initialVersion, ProbeControl& probe)
{
    return std::make_unique<VirtualProbeFirmware>(initialVersion, probe);
}

}  // namespace vsim
