// The peripheral bit-band alias region of Cortex-M3/M4 cores: every word at
// 0x42000000 + byte offset * 32 + bit * 4 reads one bit of the peripheral byte at
// 0x40000000 + byte offset and writes it by a read-modify-write of the containing word.
#pragma once

#include "device.h"

#include <vector>

namespace vsim {

class BitBandAlias : public BusDevice {
public:
    static constexpr uint32_t kAliasBase = 0x42000000u;
    static constexpr uint32_t kAliasSize = 0x02000000u;
    static constexpr uint32_t kTargetBase = 0x40000000u;

    // targets: the peripherals the alias reaches (not owned).
    explicit BitBandAlias(std::vector<BusDevice*> targets) : targets_(std::move(targets)) {}

    uint32_t base() const override { return kAliasBase; }
    uint32_t size() const override { return kAliasSize; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;

private:
    struct Bit {
        BusDevice* device;
        uint32_t wordOffset;  // within the device
        uint32_t mask;
    };
    bool locate(uint32_t aliasOffset, Bit& bit) const;

    std::vector<BusDevice*> targets_;
};

}  // namespace vsim
