#include "bit_band.h"

namespace vsim {

bool BitBandAlias::locate(uint32_t aliasOffset, Bit& bit) const
{
    const uint32_t address = kTargetBase + aliasOffset / 32;
    const uint32_t bitInWord = (address & 3u) * 8 + (aliasOffset % 32) / 4;
    for (BusDevice* device : targets_) {
        if (address >= device->base() && address - device->base() < device->size()) {
            bit = Bit{device, (address - device->base()) & ~3u, 1u << bitInWord};
            return true;
        }
    }
    return false;
}

bool BitBandAlias::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    (void)bytes;
    Bit bit{};
    uint32_t word = 0;
    if (!locate(offset, bit) || !bit.device->read(bit.wordOffset, 4, word))
        return false;
    value = (word & bit.mask) != 0 ? 1u : 0u;
    return true;
}

bool BitBandAlias::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    (void)bytes;
    Bit bit{};
    uint32_t word = 0;
    if (!locate(offset, bit) || !bit.device->read(bit.wordOffset, 4, word))
        return false;
    word = (value & 1u) != 0 ? word | bit.mask : word & ~bit.mask;
    return bit.device->write(bit.wordOffset, 4, word);
}

}  // namespace vsim
