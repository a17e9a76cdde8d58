// The eleven target models: memory map, core and clock of each family.
// Geometry rows (flash, information block, pages) are refined by the peripheral models.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

enum class CoreKind { M0, M0Plus, M1, M3, M4 };

struct RamRegion
{
    uint32_t base;
    uint32_t size;
};

struct TargetModel
{
    std::string name;
    CoreKind core;
    uint32_t cpuid;                 // value of CPUID (0xE000ED00)
    uint32_t clockHz;               // core clock after reset (internal RC oscillator)
    uint32_t cyclesPerInstruction;  // average cost of one executed instruction in clock cycles
    uint32_t flashBase;
    uint32_t flashSize;
    uint32_t pageSize;  // erase unit of main flash
    uint32_t infoSize;  // information block (reached through the flash controller only)
    uint32_t infoPageSize;
    std::vector<RamRegion> ram;
    uint32_t dpidr;  // SW-DP DPIDR
};

// nullptr for an unknown name.
const TargetModel* findModel(const std::string& name);
const std::vector<TargetModel>& allModels();

// Arm-defined facts of each core kind.
bool hasBitBand(CoreKind core);  // Armv7-M cores
bool isArmv6m(CoreKind core);
const char* coreName(CoreKind core);         // "Cortex-M3", ...
uint32_t autoIncrementRange(CoreKind core);  // MEM-AP TAR increment wrap: 4 KB on M3/M4, else 1 KB
uint32_t jtagDpIdcode(CoreKind core);        // the JTAG-DP's IDCODE (not the SW-DP's DPIDR)
uint32_t ahbApIdr(CoreKind core);            // the AHB-AP's IDR

}  // namespace vsim
