/*
 * Keeps a plain register bank whose stored bits clockOn() tests; offsets past the bank read as
 * zero, and writes there or narrower than a word are dropped without a fault.
 */
#include "clock_controller.h"

#include "register_access.h"

namespace vsim {

bool ClockController::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    value = offset / 4 < kRegisters ? laneOf(registers_[offset / 4], offset, bytes) : 0;
    return true;
}

bool ClockController::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (offset / 4 < kRegisters && bytes == 4)
        registers_[offset / 4] = value;
    return true;
}

void ClockController::reset()
{
    registers_.fill(0);
    registers_[kPeripheralClock / 4] = kOwnClock;
}

}  // namespace vsim
