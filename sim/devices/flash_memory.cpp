/*
 * Serves reads from the shared array bytes in little-endian order, leaving zeros for bytes past
 * the end, and refuses every store with a log line and a false return.
 */
#include "flash_memory.h"

#include "register_access.h"

namespace vsim {

bool FlashMemory::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    value = 0;
    for (unsigned i = 0; i < bytes && offset + i < bytes_.size(); ++i)
        value |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    return true;
}

bool FlashMemory::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    (void)bytes;
    context_.log("flash: store of " + hex32(value) + " at " + hex32(base_ + offset) +
                 " refused (flash is written through its controller)");
    return false;
}

}  // namespace vsim
