// A small debug-probe client for the loader bench: raw probe commands over the hidapi C API,
// memory access through the MEM-AP, and halting-debug core control. Test code only; it shares
// nothing with the program's own probe layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct hid_device_;

namespace bench {

// Architected debug registers of the core.
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDcrsr = 0xE000EDF4;
constexpr uint32_t kDcrdr = 0xE000EDF8;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kDhcsrKey = 0xA05F0000;
constexpr uint32_t kDhcsrDebugEn = 1u << 0;
constexpr uint32_t kDhcsrHalt = 1u << 1;
constexpr uint32_t kDhcsrStep = 1u << 2;
constexpr uint32_t kDhcsrRegReady = 1u << 16;
constexpr uint32_t kDhcsrHalted = 1u << 17;
constexpr uint32_t kDemcrCoreReset = 1u << 0;
constexpr uint32_t kDemcrTrace = 1u << 24;
constexpr uint32_t kAircrResetRequest = 0x05FA0004;
constexpr unsigned kRegSp = 13;
constexpr unsigned kRegPc = 15;
constexpr unsigned kRegXpsr = 16;
constexpr uint32_t kXpsrThumb = 1u << 24;

// Probe command IDs.
enum DapCommand : uint8_t {
    DapConnect = 0x02,
    DapTransfer = 0x05,
    DapTransferBlock = 0x06,
    DapWriteAbort = 0x08,
    DapSwjSequence = 0x12,
};

// DAP_Transfer request bytes.
constexpr uint8_t kApWrite = 0x01, kApRead = 0x03, kDpRead = 0x02, kDpWrite = 0x00;
constexpr uint8_t kRegA0 = 0x0, kRegA4 = 0x4, kRegA8 = 0x8, kRegAC = 0xC;
constexpr uint8_t kTransferOk = 1;

// Encoders and decoders of the commands the bench uses (pure, byte for byte).
std::vector<uint8_t> encodeTransfer(const std::vector<uint8_t>& requests, const std::vector<uint32_t>& values);
// Fills values of the executed reads; returns the response byte (0 for a short answer).
uint8_t decodeTransfer(const std::vector<uint8_t>& answer, const std::vector<uint8_t>& requests,
                       std::vector<uint32_t>& values);
std::vector<uint8_t> encodeTransferBlock(uint8_t request, uint16_t count, const std::vector<uint32_t>& words);

class RawDap
{
public:
    RawDap() = default;
    ~RawDap();
    RawDap(const RawDap&) = delete;
    RawDap& operator=(const RawDap&) = delete;

    // Opens the first probe that enumerates, connects over SWD, powers up the debug port and
    // sets the MEM-AP to 32-bit accesses with auto-increment. Empty on success, else why not.
    std::string open();
    bool isOpen() const { return dev_ != nullptr; }

    bool read32(uint32_t address, uint32_t& value);
    bool write32(uint32_t address, uint32_t value);
    uint32_t read32(uint32_t address);
    bool readBytes(uint32_t address, uint32_t count, std::vector<uint8_t>& bytes);
    bool writeBytes(uint32_t address, const std::vector<uint8_t>& bytes);

    bool halted();
    bool halt();
    // System reset with the reset vector caught: the core comes out of reset halted.
    bool resetHalt();
    bool writeCoreRegister(unsigned reg, uint32_t value);
    uint32_t readCoreRegister(unsigned reg);
    bool run();
    // Executes one instruction of the halted core.
    bool step();
    // Polls the halt flag for at most timeoutMs of wall-clock time.
    bool waitHalted(unsigned timeoutMs);

private:
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& request);
    uint8_t transfer(const std::vector<uint8_t>& requests, std::vector<uint32_t>& values);
    bool readWords(uint32_t address, uint32_t count, std::vector<uint32_t>& words);
    bool writeWords(uint32_t address, const std::vector<uint32_t>& words);
    void clearErrors();

    hid_device_* dev_ = nullptr;
    size_t packet_ = 64;
};

}  // namespace bench
