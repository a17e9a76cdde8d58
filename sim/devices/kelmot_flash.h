// The kelmot flash controller at 0x40006000 and its arrays: data written in 16-byte rows,
// an 8-bit check value per word in a separate check area written per 32-byte unit, and erase
// by 16 KB data half and by the check area of a 32 KB sector. Program and erase pulses are
// timed by software; a pulse takes effect only when run in order, unlocked, clocked, with write
// access allowed and one area selected. The bus sees every word through the check: a word whose
// check value does not fit its address and data reads back corrupted.
#pragma once

#include "device.h"
#include "family_registers.h"
#include "flash_array.h"
#include "line_sequencer.h"

#include <functional>
#include <string>

namespace vsim {

class KelmotFlash : public BusDevice, public NonVolatile
{
public:
    static constexpr uint32_t kBase = family::kKelmotFlashBase;
    static constexpr uint32_t kEnableA = 1u << 4;
    static constexpr uint32_t kEnableB = 1u << 8;
    static constexpr uint32_t kRowSelect = 1u << 15;
    static constexpr uint32_t kStrobe = 1u << 16;
    static constexpr uint32_t kErase = 1u << 17;
    static constexpr uint32_t kProgram = 1u << 19;
    static constexpr uint32_t kStore = 1u << 20;
    static constexpr uint32_t kDataArea = 0xFu << 26;
    static constexpr uint32_t kCheckArea = 3u << 30;
    static constexpr uint32_t kRowBytes = 16;
    static constexpr uint32_t kUnitBytes = 32;
    static constexpr uint32_t kHalfBytes = 0x4000;
    static constexpr uint32_t kSectorBytes = 0x8000;
    // A program pulse takes only with its waits as prescribed: program 5 us before store, store
    // 10 us before the strobe, the strobe 20 us, program off 5 us before store off.
    static constexpr uint64_t kProgramUs = 5;
    static constexpr uint64_t kStoreUs = 10;
    static constexpr uint64_t kStrobeUs = 20;
    static constexpr uint64_t kReleaseUs = 5;
    // At least half the nominal erase store phase (40 ms at 8 MHz).
    static constexpr uint64_t kMinEraseStoreUs = 20000;

    enum class Kind { Program, Erase };
    struct Gates
    {
        std::function<bool()> clockOn;
        std::function<bool()> writeAllowed;
    };

    KelmotFlash(uint32_t flashBase, uint32_t flashSize, TargetContext& context, Gates gates);

    uint32_t base() const override { return kBase; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    void reset() override;
    std::vector<NvRegion> nvRegions() override;
    void nvLoaded() override;

    // What the bus reads: the data words as the check lets them through.
    std::vector<uint8_t>& busView() { return view_; }
    FlashArray& data() { return data_; }
    FlashArray& check() { return check_; }
    uint32_t flashBase() const { return flashBase_; }
    unsigned completedPulses() const { return completed_; }
    const std::vector<LineSequencer::Step>& lastPulseSteps() const { return lastSteps_; }

private:
    void writeControl(uint32_t value);
    bool pulseAllowed(std::string& why) const;
    std::string shortProgramWait() const;  // "" when every wait of the program pulse held
    void commit(Kind kind);
    void refreshView(uint32_t offset, uint32_t length);
    void reject(const std::string& why);

    uint32_t flashBase_;
    TargetContext& context_;
    Gates gates_;
    FlashArray data_;
    FlashArray check_;
    std::vector<uint8_t> view_;
    LineSequencer lines_;

    uint32_t key_ = 0;
    uint32_t control_ = 0;
    uint32_t pulseArea_ = 0;  // area bits when the running pulse began
    uint32_t address_ = 0;
    uint32_t data0to3_[4] = {};
    uint32_t check0_ = 0;
    uint32_t check1_ = 0;
    unsigned completed_ = 0;
    std::vector<LineSequencer::Step> lastSteps_;
};

}  // namespace vsim
