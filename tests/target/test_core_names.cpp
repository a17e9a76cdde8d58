// The core description appended to the connect message.

#include <gtest/gtest.h>

#include "target/core_names.h"

// The implementer is the top byte and the part number bits 4 to 15: 0x410CC601 splits into 0x41
// and 0xC60. An unknown part leaves the maker alone, and an unknown maker leaves the part with its
// leading space.
TEST(CoreNames, TextByImplementerAndPartNumber)
{
    const struct
    {
        quint32 cpuid;
        const char* text;
    } cases[] = {
        {0x410CC200, "Ядро ARM Cortex-M0"},
        {0x410CC210, "Ядро ARM Cortex-M1 или аналог"},
        {0x412FC230, "Ядро ARM Cortex-M3"},
        {0x410FC241, "Ядро ARM Cortex-M4"},
        {0x411FC272, "Ядро ARM Cortex-M7"},
        {0x410CC601, "Ядро ARM Cortex-M0+"},
        {0x410CD200, "Ядро ARM Cortex-M23"},
        {0x410FD210, "Ядро ARM Cortex-M33"},
        {0x410FC990, "Ядро ARM"},
        {0x510CC200, " Cortex-M0"},
        {0x00000000, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coreDescription(c.cpuid), QString::fromUtf8(c.text)) << std::hex << c.cpuid;
}
