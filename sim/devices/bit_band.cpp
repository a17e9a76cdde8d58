/*
 * Turns an alias offset into a register offset and a one-bit mask; a write first reads the whole
 * register and fails without writing when that read fails.
 */
#include "bit_band.h"

namespace vsim {

namespace {

uint32_t registerOf(uint32_t aliasOffset) { return (aliasOffset / BitBandAlias::kWordsPerByte) & ~3u; }

uint32_t maskOf(uint32_t aliasOffset)
{
    const uint32_t byte = aliasOffset / BitBandAlias::kWordsPerByte;
    // Alias offset 0x2C gives byte 1 and remainder 12, so bit 1 * 8 + 3 = 11 of register 0.
    return 1u << ((byte & 3u) * 8 + (aliasOffset % BitBandAlias::kWordsPerByte) / 4);
}

}  // namespace

bool BitBandAlias::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    (void)bytes;
    uint32_t word = 0;
    if (!target_.read(registerOf(offset), 4, word))
        return false;
    value = (word & maskOf(offset)) != 0 ? 1u : 0u;
    return true;
}

bool BitBandAlias::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    (void)bytes;
    uint32_t word = 0;
    if (!target_.read(registerOf(offset), 4, word))
        return false;
    word = (value & 1u) != 0 ? word | maskOf(offset) : word & ~maskOf(offset);
    return target_.write(registerOf(offset), 4, word);
}

}  // namespace vsim
