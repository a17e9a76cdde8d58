// The 8-bit check value the kelmot flash stores beside every 32-bit word: the XOR, over all
// set bits of the address and of the data, of one 8-bit column of a fixed matrix.
#pragma once

#include <cstdint>

namespace vsim {

uint8_t kelmotEcc(uint32_t address, uint32_t data);

}  // namespace vsim
