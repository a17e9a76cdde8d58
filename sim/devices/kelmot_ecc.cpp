#include "kelmot_ecc.h"

namespace vsim {

namespace {

constexpr uint32_t kAddressColumns[8] = {0x91C86432, 0xA1D06834, 0xC1E07038, 0x9E4FA7D3,
                                         0xA251A854, 0xC261B058, 0xC4623198, 0xA4522994};
constexpr uint32_t kDataColumns[8] = {0x198C4623, 0x1A0D8643, 0x1C0E0783, 0xE9F47A3D,
                                      0x2A158A45, 0x2C160B85, 0x4C261389, 0x4A259249};

// Byte j of the result is 0xFF when bit 8j + k of value is set.
uint32_t spreadBit(uint32_t value, unsigned k)
{
    uint32_t mask = 0;
    for (unsigned j = 0; j < 4; ++j)
        if ((value >> (8 * j + k)) & 1u)
            mask |= 0xFFu << (8 * j);
    return mask;
}

}  // namespace

uint8_t kelmotEcc(uint32_t address, uint32_t data)
{
    uint32_t acc = 0;
    for (unsigned k = 0; k < 8; ++k)
        acc ^= (spreadBit(address, k) & kAddressColumns[k]) ^ (spreadBit(data, k) & kDataColumns[k]);
    acc ^= acc >> 16;
    return static_cast<uint8_t>(acc ^ (acc >> 8));
}

}  // namespace vsim
