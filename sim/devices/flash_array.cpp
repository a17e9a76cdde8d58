/*
 * Stores the array as little-endian bytes; word and byte accesses throw when out of range, while
 * both erases cut their range at the array's end.
 */
#include "flash_array.h"

#include <algorithm>

namespace vsim {

uint32_t FlashArray::word(uint32_t offset) const
{
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes_.at(offset + i)) << (8 * i);
    return value;
}

void FlashArray::programWord(uint32_t offset, uint32_t value)
{
    // Programming 0x0FF0 over 0xFF00 leaves 0x0F00.
    for (unsigned i = 0; i < 4; ++i)
        bytes_.at(offset + i) &= static_cast<uint8_t>(value >> (8 * i));
}

void FlashArray::erase(uint32_t offset, uint32_t length)
{
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap to a small end.
    const uint32_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + length, bytes_.size());
    std::fill(bytes_.begin() + std::min<uint32_t>(offset, end), bytes_.begin() + end, kErasedByte);
}

void FlashArray::eraseInterleaved(uint32_t offset, uint32_t length, uint32_t stride, uint32_t period, uint32_t phase)
{
    const uint32_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + length, bytes_.size());
    for (uint32_t at = offset; at < end; at += stride) {
        if ((at / stride) % period == phase)
            std::fill(bytes_.begin() + at, bytes_.begin() + std::min(at + stride, end), kErasedByte);
    }
}

}  // namespace vsim
