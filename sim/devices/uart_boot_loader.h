// The target's UART boot loader, entered by a reset while the boot pins select it. It measures
// the rate of the first 0x00 byte it receives and answers CR LF at that rate (and to every
// further 0x00 between commands); then it runs the commands
//   "B" baud(u32)                 -> "B" at the old rate, then the new rate
//   "Y" address(u32) count(u32)   -> "Y", count bytes of memory, "K"
//   "L" address(u32) count(u32) data -> "K"
//   "R" address(u32)              -> "R", then the core runs from address
// Counts above 128, bus faults and writes into its own RAM (0x20000000 to 0x200001FF) answer "E".
// Bytes sent at another rate than the boot loader's reach it garbled, as on a real line.
// While the boot pins select it, its ROM appears in the flash window (vector table and an
// idle loop the core runs while the boot loader serves the UART), as the pins remap it.
#pragma once

#include "device.h"

#include <vector>

namespace vsim {

class UartBootLoader : public BusDevice, public UartPeer
{
public:
    static constexpr uint32_t kRomBase = 0x1FFFF000u;  // the boot ROM window (read-protected)
    static constexpr uint32_t kReservedRamBase = 0x20000000u;
    static constexpr uint32_t kReservedRamSize = 0x200u;
    static constexpr uint32_t kStackTop =
        kReservedRamBase + kReservedRamSize;  // its stack, handed to a started program
    static constexpr uint32_t kMaxCount = 128;

    static constexpr uint32_t kRomIdleLoop = 0x100;  // offset of the idle loop in the ROM window

    UartBootLoader(TargetContext& context, bool selected, bool silent, uint32_t flashBase, uint32_t flashSize);

    uint32_t base() const override { return kRomBase; }
    uint32_t size() const override { return 0x1000; }
    bool read(uint32_t offset, unsigned bytes, uint32_t& value) override;
    bool write(uint32_t offset, unsigned bytes, uint32_t value) override;
    void reset() override;
    void uartReceive(uint8_t byte, uint32_t baud) override;

    bool running() const { return running_; }
    // What the flash window shows while the boot pins select the boot loader.
    std::vector<uint8_t>& bootRom() { return rom_; }
    uint32_t baud() const { return baud_; }

private:
    void take(uint8_t byte);
    void execute();
    void answer(const std::vector<uint8_t>& bytes);
    uint32_t field(size_t at) const;

    TargetContext& context_;
    bool selected_;
    bool silent_;
    bool running_ = false;
    bool silenceLogged_ = false;
    uint32_t baud_ = 0;  // 0 until the rate is measured
    std::vector<uint8_t> command_;
    std::vector<uint8_t> rom_;
};

}  // namespace vsim
