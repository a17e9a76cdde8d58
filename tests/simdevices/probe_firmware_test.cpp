// The probe's update boot loader with the shipped stable and beta images, and with images that
// must leave it in the boot loader.
#include "probe_firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace vsim;

namespace {

// Plays the host's side of a probe update against VirtualProbeFirmware and records what the probe
// asks of its surroundings. The update helper sends a start message and then the data chunks; the
// probe answers with a status byte, and its calls to reenumerate end up in absences. Time stands
// still at 0, so absences are checked by their requested length and not waited for. The number of
// absences tells how far an update got: one for entering the boot loader, a second for the restart
// into the new image.
struct Control : ProbeControl
{
    uint64_t nowUs() const override { return 0; }
    void log(const std::string& line) override { lines.push_back(line); }
    void reenumerate(uint64_t absentUs, const std::string& version) override
    {
        absences.push_back({absentUs, version});
    }
    std::vector<std::string> lines;
    std::vector<std::pair<uint64_t, std::string>> absences;
};

std::vector<uint8_t> readImage(const std::string& name)
{
    // A file that can't be opened yields an empty vector and no error here, so it shows up only in
    // the checks of the caller.
    std::ifstream in(std::string(VEXLO_SOURCE_DIR) + "/firmware/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The host's update: start with size and CRC, then chunks of at most 60 bytes; the status of the last chunk.
uint8_t update(VirtualProbeFirmware& probe, const std::vector<uint8_t>& image, uint16_t crc)
{
    // The start message is the id 1, then the size in four bytes and the CRC in two, low byte
    // first: a size of 0x1234 goes out as 34 12 00 00. It gets an empty answer.
    const uint32_t size = uint32_t(image.size());
    EXPECT_TRUE(probe
                    .firmwareUpdate({1, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                                     uint8_t(crc), uint8_t(crc >> 8)})
                    .empty());
    uint8_t status = 0;
    // An image of 130 bytes goes out as chunks of 60, 60 and 10. An empty image sends none, and
    // the status stays 0, the same as a failure.
    for (size_t at = 0; at < image.size(); at += 60) {
        const size_t n = std::min<size_t>(60, image.size() - at);
        // Sized up front: growing a two-byte vector by insert trips gcc 12's -Warray-bounds.
        std::vector<uint8_t> chunk(2 + n);
        chunk[0] = 2;
        chunk[1] = uint8_t(n);
        std::copy_n(image.begin() + long(at), n, chunk.begin() + 2);
        const auto answer = probe.firmwareUpdate(chunk);
        EXPECT_EQ(answer.size(), 1u);
        // The expectation above doesn't stop the helper, so an empty answer has to be caught
        // before it is indexed.
        status = answer.empty() ? 0 : answer[0];
    }
    return status;
}

}  // namespace

TEST(ProbeFirmware, ShippedImagesCarryTheStableAndBetaVersions)
{
    EXPECT_EQ(probeImageVersion(readImage("firmware_stable.bin")), "103");
    EXPECT_EQ(probeImageVersion(readImage("firmware_beta.bin")), "200");
    // The digits 1 to 9 are the customary check input for CRC algorithms, and 0x31C3 is the known
    // result for the XMODEM variant.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16Xmodem(digits, sizeof digits), 0x31C3);
}

TEST(ProbeFirmware, UpdateToBetaAndBackRunsTheNewVersionAfterTwoShortAbsences)
{
    Control control;
    // One probe goes through both rounds, so the way back starts from the state the beta update
    // left behind.
    VirtualProbeFirmware probe("103", control);
    for (const auto& [file, version] :
         {std::pair{"firmware_beta.bin", "200"}, std::pair{"firmware_stable.bin", "103"}}) {
        // Each round counts its own two absences, so those of the round before must go first.
        control.absences.clear();
        const auto image = readImage(file);
        const uint16_t crc = crc16Xmodem(image.data(), image.size());
        EXPECT_EQ(update(probe, image, crc), 1u) << file;
        EXPECT_EQ(probe.version(), version);
        // Asserted, because the lines below index both entries.
        ASSERT_EQ(control.absences.size(), 2u) << "boot loader entry and restart";
        EXPECT_EQ(control.absences[0].second, "") << "the probe asks version() again";
        EXPECT_LT(control.absences[0].first, 1500000u);
        EXPECT_LT(control.absences[1].first, 5500000u);
    }
    // The version is what the probe keeps in its non-volatile memory.
    auto regions = probe.nvRegions();
    ASSERT_EQ(regions.size(), 1u);
    // Overwriting the non-volatile bytes of a second probe stands for a restart with stored
    // contents.
    VirtualProbeFirmware reloaded("103", control);
    *reloaded.nvRegions()[0].bytes = *regions[0].bytes;
    EXPECT_EQ(reloaded.version(), "103");
}

TEST(ProbeFirmware, BadImagesLeaveTheProbeInItsBootLoader)
{
    const auto good = readImage("firmware_beta.bin");
    auto foreign = good;
    foreign[0] = 'X';
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        bool crcOfSent;
    };
    // The two cases fail for different reasons: the first has a CRC that doesn't match the bytes
    // sent, the second a matching CRC over an image with the wrong first byte.
    const Case cases[] = {{"corrupted in transfer", good, false}, {"not an image of this probe", foreign, true}};
    for (const Case& c : cases) {
        Control control;
        VirtualProbeFirmware probe("103", control);
        auto sent = c.image;
        // Must come before the bit is flipped, so that the announced CRC belongs to the undamaged
        // image.
        uint16_t crc = crc16Xmodem(sent.data(), sent.size());
        if (!c.crcOfSent)
            sent[100] ^= 0x40;
        EXPECT_EQ(update(probe, sent, crc), 0u) << c.name;
        // "1" is what the probe reports while it stays in the boot loader. The single absence
        // below confirms that no restart followed.
        EXPECT_EQ(probe.version(), "1") << c.name;
        EXPECT_TRUE(probe.inBootLoader());
        EXPECT_EQ(control.absences.size(), 1u) << c.name;
    }
    Control control;
    VirtualProbeFirmware probe("103", control);
    EXPECT_EQ(probe.firmwareUpdate({2, 1, 0xAA}), std::vector<uint8_t>{0}) << "no data outside the boot loader";
}
