// The backup block (battery domain): sixteen registers that keep their values through a
// system reset, of which register 14 holds the regulator field, supply trims and the flag
// that allows direct flash reads (bit 11: set by the power-on reset, cleared only by a write),
// and register 15 switches and trims the LSI and HSI oscillators. Writes need the block's
// peripheral clock.
#pragma once

#include "device.h"
#include "family_registers.h"

#include <array>
#include <functional>

namespace vsim {

class BackupBlock : public BusDevice
{
public:
    static constexpr uint32_t kRegister14 = family::kBackupRegister14;
    static constexpr uint32_t kRegister15 = family::kBackupRegister15;
    static constexpr uint32_t kRegulatorField = 0x3Fu;
    static constexpr uint32_t kDirectReadFlag = 1u << 11;
    static constexpr uint32_t kLsiOn = 1u << 15;
    static constexpr uint32_t kHsiOn = 1u << 22;
    static constexpr uint32_t kHsiReady = 1u << 23;
    static constexpr uint32_t kLsiTrimShift = 16;
    static constexpr uint32_t kHsiTrimShift = 24;
    static constexpr uint32_t kRegisters = 16;
    // Power-on state of register 15: both oscillators on, HSI ready, trims at mid-range.
    static constexpr uint32_t kRegister15PowerOn =
        kLsiOn | (16u << kLsiTrimShift) | kHsiOn | kHsiReady | (32u << kHsiTrimShift);

    struct Options
    {
        bool hsiNeverReady = false;       // an HSI that never reports ready, to test the bounded poll
        bool directReadAtPowerOn = true;  // bit 11 of register 14 after power-on
    };

    BackupBlock(uint32_t base, TargetContext& context, std::function<bool()> clockOn, Options options);

    uint32_t base() const override { return base_; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;

    uint32_t reg(uint32_t offset) const { return registers_.at(offset / 4); }
    // Told the direct-read flag's new value whenever a write changes it.
    void onDirectReadChange(std::function<void(bool)> listener) { directReadChanged_ = std::move(listener); }

private:
    uint32_t base_;
    TargetContext& context_;
    std::function<bool()> clockOn_;
    Options options_;
    std::array<uint32_t, kRegisters> registers_{};
    std::function<void(bool)> directReadChanged_;
};

}  // namespace vsim
