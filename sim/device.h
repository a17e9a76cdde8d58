// The seam between the simulated probe/core and the simulated target peripherals.
// The core side maps each BusDevice into the target's address space (for the core's own
// loads and stores and for access-port transfers alike) and drives time and reset; the
// peripheral side models registers and behaviour only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

// What a peripheral may ask of the machine it sits in.
class TargetContext {
public:
    virtual ~TargetContext() = default;
    // Virtual time since power-on, in microseconds, and in core clock cycles.
    virtual uint64_t nowUs() const = 0;
    virtual uint64_t nowCycles() const = 0;
    // One line in the simulator's log (--log), prefixed with the virtual time.
    virtual void log(const std::string& line) = 0;
    // Host-side change of memory that may hold code (flash arrays written by a controller).
    virtual void memoryChanged(uint32_t address, uint32_t size) = 0;
};

// A memory-mapped register block.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual uint32_t base() const = 0;
    virtual uint32_t size() const = 0;
    // offset is relative to base(); bytes is 1, 2 or 4. Returns false for a bus fault.
    virtual bool read(uint32_t offset, unsigned bytes, uint32_t& value) = 0;
    virtual bool write(uint32_t offset, unsigned bytes, uint32_t value) = 0;
    // System reset (nRESET or SYSRESETREQ): registers back to their reset values.
    virtual void reset() {}
    // Called after the core advanced; cycles is the number of core cycles elapsed since the last call.
    virtual void advance(uint64_t cycles) { (void)cycles; }
};

// Non-volatile memory a device owns, saved and restored by --state.
struct NvRegion {
    std::string name;          // key in the state file, e.g. "flash", "info"
    std::vector<uint8_t>* bytes;
};

}  // namespace vsim

#include <memory>

namespace vsim {

// The peripherals of one target model (flash controllers, clock controller, backup block,
// bit-band aliases, ...). Defined in sim/devices/; the core side maps what it returns.
std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context);

}  // namespace vsim
