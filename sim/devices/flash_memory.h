// The bus window of a flash array: the core reads and fetches from it directly; a store is a
// bus fault, since only the flash controller changes the array.
//
// On the families whose main flash reads on the bus only while the backup block allows it, the
// window shows kUnreadableWord in every word while it does not (loads, fetches and the
// debugger's reads alike); the flash controller's read sequence still reads the array.
#pragma once

#include "device.h"

#include <vector>

namespace vsim {

class FlashMemory : public BusDevice, public MemoryDevice
{
public:
    static constexpr uint32_t kUnreadableWord = 0xA5A5A5A5u;

    FlashMemory(uint32_t base, std::vector<uint8_t>& bytes, TargetContext& context)
        : base_(base), bytes_(bytes), context_(context)
    {}

    uint32_t base() const override { return base_; }
    uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    uint8_t* backing() override { return readable_ ? bytes_.data() : unreadable_.data(); }

    void setBusReadable(bool readable);

private:
    uint32_t base_;
    std::vector<uint8_t>& bytes_;
    TargetContext& context_;
    bool readable_ = true;
    std::vector<uint8_t> unreadable_;  // what the window shows while not readable
};

}  // namespace vsim
