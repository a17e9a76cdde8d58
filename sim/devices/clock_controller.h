// The clock controller at 0x40020000: a bank of clock configuration registers, of which the
// peripheral clock enable register gates the flash controller and the backup block.
#pragma once

#include "device.h"
#include "family_registers.h"

#include <array>

namespace vsim {

class ClockController : public BusDevice
{
public:
    static constexpr uint32_t kBase = family::kClockBase;
    static constexpr uint32_t kPeripheralClock = family::kClockPeripheralEnable;
    static constexpr uint32_t kFlashClock = 1u << 3;
    static constexpr uint32_t kOwnClock = 1u << 4;
    static constexpr uint32_t kRegisters = 16;  // offsets 0x00 to 0x3C

    ClockController() { reset(); }

    uint32_t base() const override { return kBase; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    void reset() override;

    bool clockOn(uint32_t mask) const { return (registers_[kPeripheralClock / 4] & mask) == mask; }
    uint32_t reg(uint32_t offset) const { return registers_.at(offset / 4); }

private:
    std::array<uint32_t, kRegisters> registers_{};
};

}  // namespace vsim
