// A block of plain registers behind a key register: writes to the registers are taken only
// while the key register holds the unlock key (the kelmot clock block at 0x40000000 and its
// memory configuration block at 0x40001000).
#pragma once

#include "device.h"

#include <map>
#include <string>

namespace vsim {

class KeyedRegisters : public BusDevice
{
public:
    KeyedRegisters(std::string name, uint32_t base, uint32_t keyOffset, uint32_t key,
                   std::map<uint32_t, uint32_t> resetValues, TargetContext& context);

    uint32_t base() const override { return base_; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    void reset() override;

    uint32_t reg(uint32_t offset) const;
    bool unlocked() const { return keyValue_ == key_; }

private:
    std::string name_;
    uint32_t base_;
    uint32_t keyOffset_;
    uint32_t key_;
    std::map<uint32_t, uint32_t> resetValues_;
    TargetContext& context_;
    uint32_t keyValue_ = 0;
    std::map<uint32_t, uint32_t> registers_;
};

}  // namespace vsim
