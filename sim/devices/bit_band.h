// The peripheral bit-band alias of Cortex-M3/M4 cores for one peripheral: the word at
// 0x42000000 + (address - 0x40000000) * 32 + bit * 4 reads one bit of the peripheral byte at
// address and writes it by a read-modify-write of the containing register.
#pragma once

#include "device.h"

namespace vsim {

class BitBandAlias : public BusDevice
{
public:
    static constexpr uint32_t kAliasBase = 0x42000000u;
    static constexpr uint32_t kTargetBase = 0x40000000u;
    static constexpr uint32_t kWordsPerByte = 32;  // one alias word per bit, 8 bits of 4 bytes

    // target: the peripheral whose alias window this is (not owned).
    explicit BitBandAlias(BusDevice& target) : target_(target) {}

    uint32_t base() const override { return kAliasBase + (target_.base() - kTargetBase) * kWordsPerByte; }
    uint32_t size() const override { return target_.size() * kWordsPerByte; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;

private:
    BusDevice& target_;
};

}  // namespace vsim
