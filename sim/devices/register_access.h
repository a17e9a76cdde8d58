// Helpers for 32-bit register blocks reached by 8-, 16- and 32-bit bus accesses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vsim {

// The byte lanes of a 32-bit register that a narrower read at offset returns.
inline uint32_t laneOf(uint32_t word, uint32_t offset, unsigned bytes)
{
    const uint32_t shifted = word >> (8 * (offset & 3u));
    return bytes >= 4 ? shifted : shifted & ((1u << (8 * bytes)) - 1u);
}

inline std::string hex32(uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace vsim
