/*
 * Checks two calculations of the probe update without a probe: what a version text means, and how
 * an image is cut into packets.
 */
#include <gtest/gtest.h>

#include "target/probe_firmware_update.h"
#include "target/probe_version.h"

namespace {

struct VersionCase
{
    const char* text;
    const char* shown;
    bool needsUpdate, stable, beta;
};

TEST(ProbeVersion, ClassifiesTheVersionText)
{
    // The last two digits are minor and patch and the rest is major, so 1234 becomes 12.3.4. The
    // label and the flags are separate: 57 is shown as STABLE, yet runsStable is false.
    const VersionCase cases[] = {
        {"103", "1.0.3 (STABLE)", false, true, false},
        {"200", "2.0.0 (BETA)", false, false, true},
        {"1", "BOOT", true, false, false},
        {"102", "1.0.2 (STABLE)", true, true, false},
        {"100", "1.0.0 (STABLE)", true, true, false},
        {"199", "1.9.9 (STABLE)", false, true, false},
        {"57", "0.5.7 (STABLE)", true, false, false},
        {"0", "0.0.0 (STABLE)", false, false, false},
        {"1234", "12.3.4 (BETA)", false, false, true},
        {"", "Not connected", false, false, false},
        {"v1", "Not connected", false, false, false},
    };
    for (const VersionCase& c : cases) {
        const ProbeVersion version{QString::fromLatin1(c.text)};
        EXPECT_EQ(version.displayText(), QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(version.needsUpdate(), c.needsUpdate) << c.text;
        EXPECT_EQ(version.runsStable(), c.stable) << c.text;
        EXPECT_EQ(version.runsBeta(), c.beta) << c.text;
    }
}

// The lengths add up to imageSize unless chunkLength returns 0; without the break, the loop would
// then never end.
std::vector<int> chunks(quint16 packetSize, int imageSize)
{
    std::vector<int> lengths;
    for (int left = imageSize; left > 0;) {
        const int length = probefw::chunkLength(packetSize, left);
        if (length == 0)
            break;
        lengths.push_back(length);
        left -= length;
    }
    return lengths;
}

TEST(FirmwareUpdate, ImageGoesInChunksThatFitTheReportAndTheCountByte)
{
    // 64 - 4 leaves 60 bytes: 16 * 60 + 40 = 1000. A packet of 1024 is capped at 255: 255 + 255 +
    // 90 = 600.
    std::vector<int> expected(16, 60);
    expected.push_back(40);
    EXPECT_EQ(chunks(64, 1000), expected);
    EXPECT_EQ(chunks(1024, 600), (std::vector<int>{255, 255, 90}));
    EXPECT_EQ(chunks(64, 0), std::vector<int>{});
    EXPECT_EQ(probefw::chunkLength(4, 100), 0);  // no room: the caller must not loop
    EXPECT_EQ(probefw::chunkLength(0, 100), 0);
}

}  // namespace
