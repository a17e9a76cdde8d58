// The flash controller at 0x40018000 of the boot-area, high-RAM and low-RAM families.
// Software drives the array's control lines itself; a command takes effect only when its
// whole line sequence has been run in order with the unlock key written and the
// controller's peripheral clock on. Anything else is logged and leaves the arrays as they are.
#pragma once

#include "device.h"
#include "family_registers.h"
#include "flash_array.h"
#include "line_sequencer.h"

#include <functional>
#include <string>
#include <vector>

namespace vsim {

struct EepromGeometry
{
    int generation = 2;              // 1: pages and 32 KB blocks; 2: pages of four interleaved sectors
    uint32_t flashBase = 0;          // bus address of main flash
    uint32_t mainSize = 0;           // bytes, a power of two
    uint32_t pageSize = 0;           // main flash page (and, second generation, the information page)
    uint32_t blockSize = 0;          // first generation: the unit of a block erase
    uint32_t infoPageSize = 0;       // bytes of one information page
    uint32_t infoPagesPerBlock = 1;  // first generation: information pages in each block
};

class EepromController : public BusDevice, public NonVolatile
{
public:
    // Command register lines.
    static constexpr uint32_t kOn = family::kCommandOn;
    static constexpr uint32_t kWaitStates = family::kCommandWaitStates;
    static constexpr uint32_t kRow = family::kCommandRow;
    static constexpr uint32_t kColumn = family::kCommandColumn;
    static constexpr uint32_t kSense = family::kCommandSense;
    static constexpr uint32_t kInfo = family::kCommandInfo;
    static constexpr uint32_t kErase = family::kCommandErase;
    static constexpr uint32_t kMass = family::kCommandMass;
    static constexpr uint32_t kProgram = family::kCommandProgram;
    static constexpr uint32_t kStore = family::kCommandStore;
    static constexpr uint32_t kBase = family::kEepromBase;
    // Reads of the data-out register that pass before the sense amplifiers hold the word.
    static constexpr unsigned kSenseSettleReads = 3;
    // A program takes only with every one of its waits at least as long as prescribed: row and
    // program before store, store before the column pulse, the column pulse, program off before
    // row and store off, and the recovery after it before the next command.
    static constexpr uint64_t kProgramRowUs = 7;
    static constexpr uint64_t kProgramStoreUs = 13;
    static constexpr uint64_t kProgramPulseUs = 25;
    static constexpr uint64_t kProgramReleaseUs = 7;
    static constexpr uint64_t kProgramRecoveryUs = 2;
    // The erase store phase needs at least half its nominal 25 ms or the cells do not take it.
    static constexpr uint64_t kMinEraseStoreUs = 12500;

    enum class Kind { Program, PageErase, BlockErase, MassErase, Read };
    using Step = LineSequencer::Step;
    // The command writes of the last completed program or erase, with their virtual times.
    struct Operation
    {
        Kind kind;
        uint32_t address;
        bool info;
        std::vector<Step> steps;
    };

    EepromController(const EepromGeometry& geometry, TargetContext& context, std::function<bool()> clockOn);

    uint32_t base() const override { return kBase; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    void reset() override;
    std::vector<NvRegion> nvRegions() override { return {{"flash", &main_.bytes()}, {"info", &info_.bytes()}}; }

    FlashArray& main() { return main_; }
    FlashArray& info() { return info_; }
    const EepromGeometry& geometry() const { return geometry_; }
    const Operation& lastOperation() const { return last_; }
    unsigned completedOperations() const { return completed_; }
    unsigned rejectedSteps() const { return rejected_; }

    uint32_t mainOffset(uint32_t address) const;
    uint32_t infoOffset(uint32_t address) const;

private:
    void writeCommand(uint32_t value);
    void reject(const std::string& why);
    void commit(Kind kind);
    bool pulseLongEnough(Kind kind, std::string& why) const;
    bool sensing() const;

    EepromGeometry geometry_;
    TargetContext& context_;
    std::function<bool()> clockOn_;
    FlashArray main_;
    FlashArray info_;

    uint32_t command_ = 0;
    uint32_t address_ = 0;
    uint32_t dataIn_ = 0;
    uint32_t dataOut_ = 0;
    uint32_t key_ = 0;
    uint32_t status_ = 0;

    LineSequencer lines_;
    bool operationInfo_ = false;  // information select when the running operation began
    unsigned senseReads_ = 0;
    uint64_t recoveryEndsUs_ = 0;  // no command before this time after a program
    Operation last_{};
    unsigned completed_ = 0;
    unsigned rejected_ = 0;
};

}  // namespace vsim
