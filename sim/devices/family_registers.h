// Register maps and unlock keys of the target families' peripherals, as the virtual chips
// model them. Kept apart from the loader images' own header on purpose: a loader that drives
// a wrong offset or key then fails against these models instead of agreeing with itself.
#pragma once

#include <cstdint>

namespace vsim::family {

// Flash controller of the boot-area, high-RAM and low-RAM families: register offsets.
constexpr uint32_t kEepromBase = 0x40018000;
constexpr uint32_t kEepromCommand = 0x00;
constexpr uint32_t kEepromAddress = 0x04;
constexpr uint32_t kEepromDataIn = 0x08;
constexpr uint32_t kEepromDataOut = 0x0C;
constexpr uint32_t kEepromKey = 0x10;
constexpr uint32_t kEepromStatus = 0x14;
// The number in the key register that enables command writes.
constexpr uint32_t kEepromUnlockKey = 0x8AAA5551;

// Its command register lines.
constexpr uint32_t kCommandOn = 1u << 0;
constexpr uint32_t kCommandWaitStates = 7u << 3;
constexpr uint32_t kCommandRow = 1u << 6;
constexpr uint32_t kCommandColumn = 1u << 7;
constexpr uint32_t kCommandSense = 1u << 8;
constexpr uint32_t kCommandInfo = 1u << 9;
constexpr uint32_t kCommandErase = 1u << 10;
constexpr uint32_t kCommandMass = 1u << 11;
constexpr uint32_t kCommandProgram = 1u << 12;
constexpr uint32_t kCommandStore = 1u << 13;

// Clock controller of the same families.
constexpr uint32_t kClockBase = 0x40020000;
constexpr uint32_t kClockPeripheralEnable = 0x1C;

// Backup block: the boot-area group's base, the high-RAM and low-RAM groups' base.
constexpr uint32_t kBackupBaseBootArea = 0x40060000;
constexpr uint32_t kBackupBase = 0x400D8000;
constexpr uint32_t kBackupRegister14 = 0x38;
constexpr uint32_t kBackupRegister15 = 0x3C;

// Kelmot's flash controller: register offsets; data word 0 (lowest address) is at 0x18.
constexpr uint32_t kKelmotFlashBase = 0x40006000;
constexpr uint32_t kKelmotFlashKey = 0x00;
constexpr uint32_t kKelmotFlashControl = 0x04;
constexpr uint32_t kKelmotFlashAddress = 0x08;
constexpr uint32_t kKelmotFlashData3 = 0x0C;
constexpr uint32_t kKelmotFlashData2 = 0x10;
constexpr uint32_t kKelmotFlashData1 = 0x14;
constexpr uint32_t kKelmotFlashData0 = 0x18;
constexpr uint32_t kKelmotFlashCheck0 = 0x1C;
constexpr uint32_t kKelmotFlashCheck1 = 0x20;
// The key of kelmot's clock block, memory configuration block and flash controller alike.
constexpr uint32_t kKelmotUnlockKey = 0x8555AAA1;

}  // namespace vsim::family
