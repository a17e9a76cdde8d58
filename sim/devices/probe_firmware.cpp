/*
 * Runs the probe's update protocol as a small state machine. A start request records the announced
 * size and CRC and enters the boot loader, data chunks gather in received_, and the chunk that
 * reaches the announced size triggers the check. A good image replaces the stored version and
 * leaves the boot loader; a bad one is discarded and the state stays. Of an accepted image, just
 * the version text is kept.
 */
#include "probe_firmware.h"

#include <cstring>

namespace vsim {

namespace {

constexpr uint8_t kRefused = 0;
constexpr uint8_t kAccepted = 1;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Works from the top bit down, starting at 0. The single byte 0x01 becomes 0x0100, reaches 0x8000
// after seven shifts, and the eighth gives 0x1021.
uint16_t crc16Xmodem(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint16_t(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::string probeImageVersion(const std::vector<uint8_t>& image)
{
    using H = ProbeImageHeader;
    if (image.size() < H::kSize || std::memcmp(image.data(), H::kMagic, 4) != 0)
        return {};
    // The size field must match exactly: an image of 132 bytes has to state 100.
    if (le32(image.data() + H::kPayloadSizeOffset) != image.size() - H::kSize)
        return {};
    const char* text = reinterpret_cast<const char*>(image.data() + H::kVersionOffset);
    // strnlen stops at the field's end, so a text that fills all 16 bytes needs no NUL. An empty
    // text yields an empty result and so counts as invalid.
    const std::string version(text, strnlen(text, H::kVersionBytes));
    for (char c : version)
        if (c < '0' || c > '9')
            return {};
    return version;
}

VirtualProbeFirmware::VirtualProbeFirmware(const std::string& initialVersion, ProbeControl& probe)
    : probe_(probe), stored_(kStoredVersionBytes, 0)
{
    store(initialVersion);
}

void VirtualProbeFirmware::store(const std::string& version)
{
    // Zeroing first removes the tail of a longer old version; copying at most 31 bytes leaves a
    // closing NUL.
    std::fill(stored_.begin(), stored_.end(), 0);
    std::memcpy(stored_.data(), version.data(), std::min(version.size(), kStoredVersionBytes - 1));
}

std::string VirtualProbeFirmware::version() const
{
    if (inBootLoader_)
        return kBootVersion;
    const char* text = reinterpret_cast<const char*>(stored_.data());
    return std::string(text, strnlen(text, kStoredVersionBytes));
}

std::vector<uint8_t> VirtualProbeFirmware::firmwareUpdate(const std::vector<uint8_t>& request)
{
    if (request.empty())
        return {kRefused};
    if (request[0] == kStart) {
        if (request.size() < 7)
            return {};
        expectedSize_ = le32(&request[1]);
        expectedCrc_ = uint16_t(request[5] | request[6] << 8);
        received_.clear();
        probe_.log("probe firmware: update of " + std::to_string(expectedSize_) +
                   " bytes announced, entering the boot loader");
        // A start inside the boot loader just begins the transfer anew, with no second absence.
        if (!inBootLoader_) {
            inBootLoader_ = true;
            // No fixed version for the probe to answer: version() tells it, before and after the update.
            probe_.reenumerate(kBootEntryAbsenceUs, "");
        }
        return {};
    }
    if (request[0] == kData)
        return takeChunk(request);
    return {kRefused};
}

std::vector<uint8_t> VirtualProbeFirmware::takeChunk(const std::vector<uint8_t>& request)
{
    if (!inBootLoader_ || request.size() < 2)
        return {kRefused};
    const size_t count = request[1];
    // With 90 of 100 bytes received, a chunk of 11 is refused whole and the 90 stay, so a fitting
    // chunk can still follow.
    if (request.size() < 2 + count || received_.size() + count > expectedSize_) {
        probe_.log("probe firmware: chunk of " + std::to_string(count) + " bytes refused");
        return {kRefused};
    }
    received_.insert(received_.end(), request.begin() + 2, request.begin() + 2 + long(count));
    if (received_.size() < expectedSize_)
        return {kAccepted};
    const uint16_t crc = crc16Xmodem(received_.data(), received_.size());
    const std::string version = probeImageVersion(received_);
    // Cleared before the verdict, so that after a bad image the next transfer begins at its first
    // byte.
    received_.clear();
    if (crc != expectedCrc_ || version.empty()) {
        probe_.log(crc != expectedCrc_ ? "probe firmware: CRC mismatch, staying in the boot loader"
                                       : "probe firmware: not an image of this probe, staying in the boot loader");
        return {kRefused};
    }
    probe_.log("probe firmware: image accepted, restarting with version " + version);
    store(version);
    inBootLoader_ = false;
    probe_.reenumerate(kRestartAbsenceUs, "");
    return {kAccepted};
}

}  // namespace vsim
