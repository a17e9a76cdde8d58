// The seam between the simulated probe/core and the simulated target peripherals.
// The core side maps each BusDevice into the target's address space (for the core's own
// loads and stores and for access-port transfers alike) and drives time and reset; the
// peripheral side models registers and behaviour only.
//
// Optional abilities of a device are further interfaces it may also implement (the core side
// finds them with dynamic_cast): MemoryDevice (a backing array mapped straight into the core),
// UartPeer (the target end of the probe's UART bridge). The probe's own firmware (version and
// update boot loader) is a ProbeFirmware made by makeProbeFirmware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsim {

// What a peripheral may ask of the machine it sits in.
class TargetContext
{
public:
    virtual ~TargetContext() = default;
    // Virtual time since power-on, in microseconds, and in core clock cycles.
    virtual uint64_t nowUs() const = 0;
    virtual uint64_t nowCycles() const = 0;
    // One line in the simulator's log (--log), prefixed with the virtual time.
    virtual void log(const std::string& line) = 0;
    // Host-side change of memory that may hold code (flash arrays written by a controller).
    virtual void memoryChanged(uint32_t address, uint32_t size) = 0;
    // The MemoryDevice at address now shows another buffer (its backing()): the core side maps
    // that one instead, for the debugger at once and for the core from its next slice on.
    virtual void backingChanged(uint32_t address) { (void)address; }
    // The system bus as the core sees it (RAM, flash, devices; not the core's private
    // peripherals). Used by a boot loader model that reads and writes target memory.
    // Returns false for a bus fault.
    virtual bool busRead(uint32_t address, unsigned bytes, uint32_t& value) = 0;
    virtual bool busWrite(uint32_t address, unsigned bytes, uint32_t value) = 0;
    // Start the core at address with the given stack pointer (a boot loader's "run").
    virtual void startCore(uint32_t pc, uint32_t sp) = 0;
    // The target's UART transmits one byte towards the probe at its own baud rate; the probe
    // receives it after ten bit times, garbled when its bridge runs at another rate.
    virtual void uartTransmit(uint8_t byte, uint32_t baud) = 0;
};

// A memory-mapped register block.
class BusDevice
{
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
struct NvRegion
{
    std::string name;  // key in the state file, e.g. "flash", "info"
    std::vector<uint8_t>* bytes;
};

// A device whose contents live in a host buffer (a flash array). The core side maps the buffer
// read/execute-only at base() with its size() bytes: loads and instruction fetches go straight
// to it (read() is then not called), stores by the core or the access port arrive at write()
// and may fail as a bus fault. When the device changes the buffer itself it calls
// TargetContext::memoryChanged so that translated code is dropped; one that shows another buffer
// calls TargetContext::backingChanged.
class MemoryDevice
{
public:
    virtual ~MemoryDevice() = default;
    // size() bytes, 4 KB aligned base and size, valid for the life of the device.
    virtual uint8_t* backing() = 0;
};

// Non-volatile contents a device keeps across runs (--state). Loaded before the first reset;
// a region whose saved size differs from bytes->size() is left as it is.
class NonVolatile
{
public:
    virtual ~NonVolatile() = default;
    virtual std::vector<NvRegion> nvRegions() = 0;
    // Called after the regions were loaded from the state file.
    virtual void nvLoaded() {}
};

// The target end of the probe's UART bridge (for example the target's UART boot loader).
// The probe delivers bytes at its bridge baud rate; the peer answers with
// TargetContext::uartTransmit at its own rate.
class UartPeer
{
public:
    virtual ~UartPeer() = default;
    // One byte arrives on the target's RX line, sent by the probe at baud.
    virtual void uartReceive(uint8_t byte, uint32_t baud) = 0;
};

}  // namespace vsim

namespace vsim {

// The peripherals of one target model (flash controllers, clock controller, backup block,
// bit-band aliases, flash arrays, the UART boot loader, ...). Defined in sim/devices/; the core
// side maps what it returns. The core's private peripherals (SCS, DWT, FPB, ITM, TPIU, ROM
// table at 0xE0000000 and above) belong to the core side.
std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context);

// What the probe's firmware may ask of the probe.
class ProbeControl
{
public:
    virtual ~ProbeControl() = default;
    virtual uint64_t nowUs() const = 0;
    virtual void log(const std::string& line) = 0;
    // Leave USB enumeration now for absentUs of virtual time (reads and writes fail, nothing
    // enumerates), then come back; DAP_GetFirmwareVersion answers version afterwards.
    virtual void reenumerate(uint64_t absentUs, const std::string& version) = 0;
};

// The probe's own firmware: version text and the update boot loader behind vendor command
// 0x84 (DAP_FirmwareUpdate).
class ProbeFirmware
{
public:
    virtual ~ProbeFirmware() = default;
    // Text answered by 0x80 (DAP_GetFirmwareVersion).
    virtual std::string version() const = 0;
    // Request bytes of 0x84 after the command ID; returns the answer bytes after the echoed ID,
    // or an empty vector for no answer report at all (the start sub-command).
    virtual std::vector<uint8_t> firmwareUpdate(const std::vector<uint8_t>& request) = 0;
    // Virtual time passed (microseconds since the last call).
    virtual void advance(uint64_t us) { (void)us; }
};

// initialVersion comes from --firmware-version. Defined in sim/devices/; nullptr means a probe
// without an update boot loader (0x84 answers status 0).
std::unique_ptr<ProbeFirmware> makeProbeFirmware(const std::string& initialVersion, ProbeControl& probe);

}  // namespace vsim
