#include "models.h"

namespace vsim {

namespace {

constexpr uint32_t KB = 1024;

// CPUID values: implementer 0x41, variant, architecture 0xC (Armv6-M) or 0xF (Armv7-M),
// part number, revision.
constexpr uint32_t CPUID_M0 = 0x410CC200;
constexpr uint32_t CPUID_M0PLUS = 0x410CC601;
constexpr uint32_t CPUID_M1 = 0x411CC210;
constexpr uint32_t CPUID_M3 = 0x412FC231;
constexpr uint32_t CPUID_M4 = 0x410FC241;

// SW-DP identification: DPv1 (Armv6-M cores use MINDP DPv1 as well), designer Arm.
constexpr uint32_t DPIDR_V7M = 0x2BA01477;
constexpr uint32_t DPIDR_V6M = 0x0BB11477;

constexpr uint32_t HSI_HZ = 8000000;

const std::vector<TargetModel> models = {
    // Boot-area group: first-generation controller, flash of 32 KB blocks at 0 made of 4 KB
    // pages; each block has four 512-byte information pages (2 KB of information per block).
    {"azurin",
     CoreKind::M3,
     CPUID_M3,
     HSI_HZ,
     2,
     0x00000000,
     64 * KB,
     4 * KB,
     4 * KB,
     512,
     {{0x20000000, 16 * KB}},
     DPIDR_V7M},
    {"belvo",
     CoreKind::M3,
     CPUID_M3,
     HSI_HZ,
     2,
     0x00000000,
     128 * KB,
     4 * KB,
     8 * KB,
     512,
     {{0x20000000, 16 * KB}},
     DPIDR_V7M},
    // High-RAM group: second-generation controller, flash at 0, RAM at 0x20100000 (and the small
    // RAM at 0x20000000 that holds the loaders' vector segment). Pages of 4 KB made of four
    // sectors interleaved by address bits 3:2; one 4 KB information page whose sector 0 holds
    // the factory trim words at 0xF80 to 0xFFC.
    {"coriel",
     CoreKind::M1,
     CPUID_M1,
     HSI_HZ,
     4,
     0x00000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 16 * KB}, {0x20100000, 32 * KB}},
     DPIDR_V6M},
    {"dunmar",
     CoreKind::M0,
     CPUID_M0,
     HSI_HZ,
     4,
     0x00000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 16 * KB}, {0x20100000, 32 * KB}},
     DPIDR_V6M},
    {"eskel",
     CoreKind::M1,
     CPUID_M1,
     HSI_HZ,
     4,
     0x00000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 16 * KB}, {0x20100000, 32 * KB}},
     DPIDR_V6M},
    {"farnol",
     CoreKind::M0Plus,
     CPUID_M0PLUS,
     HSI_HZ,
     4,
     0x00000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 16 * KB}, {0x20100000, 32 * KB}},
     DPIDR_V6M},
    // Low-RAM group: second-generation controller, flash at 0x08000000, 32 KB RAM; the loaders
    // use bit-band aliases, so these are Armv7-M cores.
    {"gilvan",
     CoreKind::M4,
     CPUID_M4,
     HSI_HZ,
     3,
     0x08000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 32 * KB}},
     DPIDR_V7M},
    {"heskar",
     CoreKind::M4,
     CPUID_M4,
     HSI_HZ,
     3,
     0x08000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 32 * KB}},
     DPIDR_V7M},
    {"iltram",
     CoreKind::M3,
     CPUID_M3,
     HSI_HZ,
     2,
     0x08000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 32 * KB}},
     DPIDR_V7M},
    {"jorvik",
     CoreKind::M4,
     CPUID_M4,
     HSI_HZ,
     3,
     0x08000000,
     128 * KB,
     4 * KB,
     4 * KB,
     4 * KB,
     {{0x20000000, 32 * KB}},
     DPIDR_V7M},
    // Kelmot: flash with check values written in 16-byte rows; the erase unit is a 32 KB
    // sector (two 16 KB data halves and their check area); 128 KB RAM at 0x02000000.
    {"kelmot",
     CoreKind::M0,
     CPUID_M0,
     HSI_HZ,
     2,
     0x00000000,
     256 * KB,
     32 * KB,
     0,
     0,
     {{0x02000000, 128 * KB}, {0x20000000, 16 * KB}},
     DPIDR_V6M},
};

}  // namespace

const std::vector<TargetModel>& allModels() { return models; }

const TargetModel* findModel(const std::string& name)
{
    for (const TargetModel& m : models)
        if (m.name == name)
            return &m;
    return nullptr;
}

bool hasBitBand(CoreKind core) { return core == CoreKind::M3 || core == CoreKind::M4; }

bool isArmv6m(CoreKind core) { return !hasBitBand(core); }

uint32_t autoIncrementRange(CoreKind core) { return isArmv6m(core) ? 1 * KB : 4 * KB; }

// JTAG-DP IDCODE: version, part number 0xBA00 (the CoreSight DAP of Cortex-M3 and M4), 0xBA01
// (the DAP-Lite of Cortex-M0 and M1) or 0xBA02 (Cortex-M0+), designer Arm (0x23B).
uint32_t jtagDpIdcode(CoreKind core)
{
    switch (core) {
    case CoreKind::M0:
    case CoreKind::M1: return 0x0BA01477;
    case CoreKind::M0Plus: return 0x0BA02477;
    case CoreKind::M3:
    case CoreKind::M4: break;
    }
    return 0x4BA00477;
}

// AHB-AP IDR: revision, designer Arm (0x477), class MEM-AP, variant and type AHB. The
// Cortex-M0+ access port is a later revision than the DAP-Lite's of Cortex-M0 and M1.
uint32_t ahbApIdr(CoreKind core)
{
    switch (core) {
    case CoreKind::M0:
    case CoreKind::M1: return 0x04770021;
    case CoreKind::M0Plus: return 0x04770031;
    case CoreKind::M3:
    case CoreKind::M4: break;
    }
    return 0x24770011;
}

const char* coreName(CoreKind core)
{
    switch (core) {
    case CoreKind::M0: return "Cortex-M0";
    case CoreKind::M0Plus: return "Cortex-M0+";
    case CoreKind::M1: return "Cortex-M1";
    case CoreKind::M3: return "Cortex-M3";
    case CoreKind::M4: return "Cortex-M4";
    }
    return "";
}

}  // namespace vsim
