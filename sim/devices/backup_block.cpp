/*
 * Models a register bank that software can change only with whole-word writes while the clock
 * callback reports the clock on. Writes refused for either reason are logged and still return
 * true, so the core sees no bus fault. The class does not override reset(), so values set by the
 * constructor or by writes outlast a system reset.
 */
#include "backup_block.h"

#include "register_access.h"

namespace vsim {

BackupBlock::BackupBlock(uint32_t base, TargetContext& context, std::function<bool()> clockOn, Options options)
    : base_(base), context_(context), clockOn_(std::move(clockOn)), options_(options)
{
    registers_[kRegister14 / 4] = options_.directReadAtPowerOn ? kDirectReadFlag : 0u;
    registers_[kRegister15 / 4] = kRegister15PowerOn & ~(options_.hsiNeverReady ? kHsiReady : 0u);
}

bool BackupBlock::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    value = offset / 4 < kRegisters ? laneOf(registers_[offset / 4], offset, bytes) : 0;
    return true;
}

bool BackupBlock::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (offset / 4 >= kRegisters)
        return true;
    if (!clockOn_()) {
        context_.log("backup block: write " + hex32(value) + " at +" + std::to_string(offset) +
                     " ignored: peripheral clock off");
        return true;
    }
    if (bytes != 4) {
        context_.log("backup block: write of " + std::to_string(bytes) + " bytes ignored");
        return true;
    }
    // Writing only kHsiOn stores kHsiOn | kHsiReady, and writing only kHsiReady stores 0.
    if (offset == kRegister15) {
        // The ready flag is the oscillator's, not software's: it follows HSI on.
        const bool ready = (value & kHsiOn) != 0 && !options_.hsiNeverReady;
        value = (value & ~kHsiReady) | (ready ? kHsiReady : 0u);
    }
    const bool flagChanged = offset == kRegister14 && ((registers_[offset / 4] ^ value) & kDirectReadFlag) != 0;
    registers_[offset / 4] = value;
    // The register is stored first, so a listener that calls reg() sees the new value.
    if (flagChanged && directReadChanged_)
        directReadChanged_((value & kDirectReadFlag) != 0);
    return true;
}

}  // namespace vsim
