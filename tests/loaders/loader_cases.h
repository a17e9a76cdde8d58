// What the bench knows of each loader image and its target: the facts its tests check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Group { BootArea, HighRam, LowRam, Kelmot };

// How "--info_memory" and the second information option pick banks.
enum class InfoRule {
    None,         // no options (FlashKelmot)
    WholeBlock,   // "--info_memory": the whole information block, sector 0 included
    Protected,    // "--info_memory": sector 0 (factory trims) is never programmed or erased
    NoSector0,    // "--info_memory": bank 3, sector 0 skipped; "--info_memory_factory": all
    NoBootBlock,  // "--info_memory": bank 11, block 0 skipped; "--info_memory_boot": all
};

struct ImageCase
{
    std::string image;  // FlashAzurin ...
    std::string model;  // vexlo-sim target
    Group group;
    InfoRule info;
    uint32_t delayK;
    uint32_t pclkBefore, pclkReset, pclkAfter;
    bool factoryTrims;    // trims read from the information block
    bool clearsTrim1312;  // backup register 14 bits 13:12 cleared by the trim routine
    uint32_t backupBase;
};

inline const std::vector<ImageCase>& imageCases()
{
    constexpr uint32_t bootBackup = 0x40060000, backup = 0x400D8000;
    static const std::vector<ImageCase> cases = {
        {"FlashAzurin", "azurin", Group::BootArea, InfoRule::NoBootBlock, 2049, 0x1000, 0x1010, 0x1008, false, true,
         bootBackup},
        {"FlashBelvo", "belvo", Group::BootArea, InfoRule::NoBootBlock, 2049, 0x1000, 0x1010, 0x1008, false, true,
         bootBackup},
        {"FlashCoriel", "coriel", Group::HighRam, InfoRule::Protected, 1024, 0x08000008, 0x08000010, 0x08000008, true,
         true, backup},
        {"FlashDunmar", "dunmar", Group::HighRam, InfoRule::WholeBlock, 1024, 0x08000000, 0x08000010, 0x08000008, false,
         true, backup},
        {"FlashEskel", "eskel", Group::HighRam, InfoRule::NoSector0, 1024, 0x08000000, 0x08000010, 0x08000008, false,
         true, backup},
        {"FlashFarnol", "farnol", Group::HighRam, InfoRule::WholeBlock, 1024, 0x08000008, 0x08000010, 0x08000008, false,
         true, backup},
        {"FlashGilvan", "gilvan", Group::LowRam, InfoRule::NoSector0, 1366, 0x08000000, 0x08000010, 0x08000008, false,
         false, backup},
        {"FlashHeskar", "heskar", Group::LowRam, InfoRule::Protected, 1366, 0x08000008, 0x08000010, 0x08000008, true,
         false, backup},
        {"FlashIltram", "iltram", Group::LowRam, InfoRule::WholeBlock, 2049, 0x08000008, 0x08000010, 0x08000008, false,
         false, backup},
        {"FlashJorvik", "jorvik", Group::LowRam, InfoRule::WholeBlock, 1366, 0x08000008, 0x08000010, 0x08000008, false,
         false, backup},
        {"FlashKelmot", "kelmot", Group::Kelmot, InfoRule::None, 0, 0, 0, 0, false, false, 0},
    };
    return cases;
}

}  // namespace bench
