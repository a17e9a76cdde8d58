// The virtual probe's own firmware: the version it reports and the boot loader that takes a
// new image. Start (sub-command 1: size u32, CRC-16 u16) leaves the application for the boot
// loader (version "1"), which re-enumerates after a short absence; data chunks (sub-command 2:
// count u8, bytes) are answered with status 1 while they fit; after the last byte the size,
// CRC-16/XMODEM and image header are checked. A good image restarts the probe once the status
// of the last chunk is read (another short absence) running the image's version; a bad one
// leaves the boot loader waiting.
//
// Image layout (little-endian), written by firmware/make_probe_image.py:
//   0   magic "VXPF"
//   4   version text, NUL-padded to 16 bytes (the text DAP_GetFirmwareVersion answers)
//   20  payload size (u32): bytes after the 32-byte header
//   24  zero up to the header's end at 32
//   32  payload
// The version lives in the probe's non-volatile memory and survives --state runs.
#pragma once

#include "device.h"

#include <string>
#include <vector>

namespace vsim {

struct ProbeImageHeader
{
    static constexpr char kMagic[5] = "VXPF";
    static constexpr size_t kVersionOffset = 4;
    static constexpr size_t kVersionBytes = 16;
    static constexpr size_t kPayloadSizeOffset = 20;
    static constexpr size_t kSize = 32;
};

// The version text of a valid image, or empty when the image is not one.
std::string probeImageVersion(const std::vector<uint8_t>& image);

uint16_t crc16Xmodem(const uint8_t* data, size_t size);

class VirtualProbeFirmware : public ProbeFirmware, public NonVolatile
{
public:
    static constexpr char kBootVersion[] = "1";
    // The daemon counts a bus absence in virtual time, which moves with the host's requests; a
    // host's wall-clock wait (1500 ms before it looks for the boot loader, 5500 ms after the
    // update) spans very few of them. So each absence ends with the next request: the old
    // handle is dead and a re-open finds the probe in its new state.
    static constexpr uint64_t kBootEntryAbsenceUs = 1;
    static constexpr uint64_t kRestartAbsenceUs = 1;
    static constexpr uint8_t kStart = 1;
    static constexpr uint8_t kData = 2;
    static constexpr size_t kStoredVersionBytes = 32;

    VirtualProbeFirmware(const std::string& initialVersion, ProbeControl& probe);

    std::string version() const override;
    std::vector<uint8_t> firmwareUpdate(const std::vector<uint8_t>& request) override;
    std::vector<NvRegion> nvRegions() override { return {{"probe-firmware", &stored_}}; }

    bool inBootLoader() const { return inBootLoader_; }

private:
    std::vector<uint8_t> takeChunk(const std::vector<uint8_t>& request);
    void store(const std::string& version);

    ProbeControl& probe_;
    std::vector<uint8_t> stored_;  // the application's version text, NUL-padded
    bool inBootLoader_ = false;
    uint32_t expectedSize_ = 0;
    uint16_t expectedCrc_ = 0;
    std::vector<uint8_t> received_;
};

}  // namespace vsim
