// One non-volatile array of a flash macro (main flash, an information block, a check area).
// Erased cells read as ones; programming can only clear bits.
#pragma once

#include <cstdint>
#include <vector>

namespace vsim {

class FlashArray
{
public:
    explicit FlashArray(uint32_t size) : bytes_(size, kErasedByte) {}

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t word(uint32_t offset) const;
    // The stored word becomes old AND value, as a real cell only loses charge when programmed.
    void programWord(uint32_t offset, uint32_t value);
    void programByte(uint32_t offset, uint8_t value) { bytes_.at(offset) &= value; }
    uint8_t byte(uint32_t offset) const { return bytes_.at(offset); }
    void erase(uint32_t offset, uint32_t length);
    // Erases every word whose offset has (offset / stride) % period == phase within [offset, offset + length).
    void eraseInterleaved(uint32_t offset, uint32_t length, uint32_t stride, uint32_t period, uint32_t phase);

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    static constexpr uint8_t kErasedByte = 0xFF;
    static constexpr uint32_t kErasedWord = 0xFFFFFFFFu;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace vsim
