// A machine for device tests: virtual time moved by the test, log lines collected.
#pragma once

#include "device.h"

#include <map>
#include <string>
#include <vector>

namespace vsim::test {

// Stands in for the machine around a device: time moves only when a test adds cycles, and calls
// from the device are appended to public vectors for the test to inspect. Bus accesses go first to
// the listed devices and then to a sparse byte map, in which an absent byte acts as a bus fault on
// reads.
class TestContext : public TargetContext
{
public:
    // Rounds down: 15 cycles at 8 per microsecond are still 1 us.
    uint64_t nowUs() const override { return cycles / cyclesPerUs; }
    uint64_t nowCycles() const override { return cycles; }
    void log(const std::string& line) override { lines.push_back(line); }
    void memoryChanged(uint32_t address, uint32_t size) override { changed.push_back({address, size}); }
    bool busRead(uint32_t address, unsigned bytes, uint32_t& value) override;
    bool busWrite(uint32_t address, unsigned bytes, uint32_t value) override;
    void startCore(uint32_t pc, uint32_t sp) override { started.push_back({pc, sp}); }
    void uartTransmit(uint8_t byte, uint32_t baud) override { transmitted.push_back({byte, baud}); }

    void waitUs(uint64_t us) { cycles += us * cyclesPerUs; }
    bool logged(const std::string& part) const;

    uint64_t cycles = 0;
    uint64_t cyclesPerUs = 8;
    std::vector<std::string> lines;
    std::vector<std::pair<uint32_t, uint32_t>> changed;
    std::vector<std::pair<uint32_t, uint32_t>> started;
    std::vector<std::pair<uint8_t, uint32_t>> transmitted;
    std::map<uint32_t, uint8_t> memory;  // byte-addressed target RAM for bus access
    // Not owned, so a device must outlive the accesses. Where ranges overlap, the first entry
    // wins.
    std::vector<BusDevice*> devices;     // devices reached by bus access before memory
};

inline bool TestContext::logged(const std::string& part) const
{
    // Searches all lines since construction, so a match may stem from an earlier step of the test.
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

inline bool TestContext::busRead(uint32_t address, unsigned bytes, uint32_t& value)
{
    for (BusDevice* d : devices)
        if (address >= d->base() && address - d->base() < d->size())
            return d->read(address - d->base(), bytes, value);
    value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        auto it = memory.find(address + i);
        if (it == memory.end())
            return false;
        // Little-endian: bytes 0x34, 0x12 read as 0x1234. If a later byte is missing, value keeps
        // the part gathered so far.
        value |= static_cast<uint32_t>(it->second) << (8 * i);
    }
    return true;
}

inline bool TestContext::busWrite(uint32_t address, unsigned bytes, uint32_t value)
{
    for (BusDevice* d : devices)
        if (address >= d->base() && address - d->base() < d->size())
            return d->write(address - d->base(), bytes, value);
    // Creates bytes that weren't there, so a plain memory write never faults and makes the address
    // readable.
    for (unsigned i = 0; i < bytes; ++i)
        memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

}  // namespace vsim::test
