/*
 * Holds registers as a sparse map from offset to word and keeps the key apart in keyValue_, which
 * is compared before a register write is taken. A dropped write still reports success, so the bus
 * master sees no error. Reset clears the key and restores the reset values.
 */
#include "keyed_registers.h"

#include "register_access.h"

namespace vsim {

KeyedRegisters::KeyedRegisters(std::string name, uint32_t base, uint32_t keyOffset, uint32_t key,
                               std::map<uint32_t, uint32_t> resetValues, TargetContext& context)
    : name_(std::move(name)), base_(base), keyOffset_(keyOffset), key_(key), resetValues_(std::move(resetValues)),
      context_(context)
{
    reset();
}

uint32_t KeyedRegisters::reg(uint32_t offset) const
{
    auto it = registers_.find(offset & ~3u);
    return it == registers_.end() ? 0 : it->second;
}

bool KeyedRegisters::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    value = laneOf((offset & ~3u) == keyOffset_ ? keyValue_ : reg(offset), offset, bytes);
    return true;
}

bool KeyedRegisters::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    // Narrower writes are dropped without a log entry, even to the key register.
    if (bytes != 4)
        return true;
    if (offset == keyOffset_) {
        keyValue_ = value;
        return true;
    }
    if (!unlocked()) {
        context_.log(name_ + ": write " + hex32(value) + " at " + hex32(base_ + offset) + " ignored: locked");
        return true;
    }
    registers_[offset] = value;
    return true;
}

void KeyedRegisters::reset()
{
    keyValue_ = 0;
    registers_ = resetValues_;
}

}  // namespace vsim
