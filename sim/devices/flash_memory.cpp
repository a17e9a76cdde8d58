#include "flash_memory.h"

#include "register_access.h"

namespace vsim {

bool FlashMemory::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    const uint8_t* shown = backing();
    value = 0;
    for (unsigned i = 0; i < bytes && offset + i < bytes_.size(); ++i)
        value |= static_cast<uint32_t>(shown[offset + i]) << (8 * i);
    return true;
}

bool FlashMemory::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    (void)bytes;
    context_.log("flash: store of " + hex32(value) + " at " + hex32(base_ + offset) +
                 " refused (flash is written through its controller)");
    return false;
}

void FlashMemory::setBusReadable(bool readable)
{
    if (readable == readable_)
        return;
    readable_ = readable;
    if (unreadable_.empty()) {
        unreadable_.resize(bytes_.size());
        for (size_t i = 0; i < unreadable_.size(); ++i)
            unreadable_[i] = static_cast<uint8_t>(kUnreadableWord >> (8 * (i % 4)));
    }
    context_.log(std::string("flash: main flash ") +
                 (readable ? "reads on the bus again" : "no longer reads on the bus") +
                 " (bit 11 of backup register 14 " + (readable ? "set" : "clear") + ")");
    context_.backingChanged(base_);
}

}  // namespace vsim
