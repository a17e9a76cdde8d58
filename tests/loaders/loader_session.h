// Runs a loader image on the virtual target through the call contract, with raw debug-port
// accesses only: places the image, then calls its entries with the parameter block.
#pragma once

#include "loader_image.h"
#include "raw_dap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct FlashParams
{
    uint32_t base_ptr = 0, count = 0, offset_into_block = 0, buffer = 0, block_size = 0;
};

constexpr uint32_t kResultOk = 0, kResultError = 1, kResultEraseDone = 3;

class LoaderSession
{
public:
    LoaderSession(RawDap& dap, const LoaderImage& image) : dap_(dap), image_(image) {}

    // Halts the target through a reset and writes the image's segments.
    bool place();
    // One loader call; false when the core does not stop at FlashBreak in time.
    bool call(const std::string& entry, FlashParams& params);
    // Sets up a call like call() but leaves the core halted at the entry, to be stepped.
    bool prepare(const std::string& entry, const FlashParams& params);

    bool init(uint32_t flags, const std::vector<std::string>& args, uint32_t& result);
    bool eraseList(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, uint32_t& result);
    bool write(uint32_t address, const std::vector<uint8_t>& data, uint32_t& result);
    bool read(uint32_t address, uint32_t count, std::vector<uint8_t>& data);
    // CRC-16/XMODEM (FlashChecksumEntry) or the 32-bit block checksum (FlashChecksum32Entry) of a flash range.
    bool checksum(uint32_t address, uint32_t count, uint32_t& crc, const std::string& entry = "FlashChecksumEntry");
    // The two lanes of FlashBlockCheckEntry over a flash range from the seeds: lane A in count,
    // lane B in offset_into_block.
    bool blockCheck(uint32_t address, uint32_t count, uint32_t seedA, uint32_t seedB, uint64_t& lanes);
    // Points the core at FlashSignoffEntry and lets it run to FlashBreak (armed).
    bool signoff(uint32_t& result);

    uint32_t buffer() const { return image_.at("FlashBufferStart"); }
    uint32_t bufferSize() const { return image_.at("FlashBufferEnd") - buffer(); }

private:
    bool writeArgs(const std::vector<std::string>& args);

    RawDap& dap_;
    const LoaderImage& image_;
};

}  // namespace bench
