// The parameter block each kind of loader call sends, as the five words the loader reads.

#include <gtest/gtest.h>

#include <array>

#include "loader/flash_params.h"

namespace {
using Words = std::array<quint32, FlashParams::kWords>;

Words wordsOf(const FlashParams& params)
{
    quint32 words[FlashParams::kWords];
    params.toWords(words);
    Words out;
    std::copy(std::begin(words), std::end(words), out.begin());
    return out;
}
}  // namespace

// base_ptr, count, offset_into_block, buffer, block_size
TEST(FlashParams, EachCallSendsItsBlock)
{
    struct Case
    {
        const char* call;
        FlashParams params;
        Words words;
    };
    const Case cases[] = {
        {"init", FlashParams::forInit(0x08000000, false, 0x2801), {0x08000000, 0, 0, 0, 0x2801}},
        {"init erasing all", FlashParams::forInit(0x08000000, true, 0), {0x08000000, 1, 0, 0, 0}},
        {"erase list", FlashParams::forEraseList(0x08000000, 4, 0x20000800), {0x08000000, 4, 0, 0x20000800, 0}},
        {"write or read", FlashParams::forData(0x08001000, 0x808, 0x20001800), {0x08001000, 0x808, 0, 0x20001800, 0}},
        {"block check",
         FlashParams::forBlockCheck(0x08001000, 0x1000, 0x9E3779B9, 0x7F4A7C15),
         {0x08001000, 0x1000, 0x9E3779B9, 0x7F4A7C15, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordsOf(c.params), c.words) << c.call;
}

// The checksum calls set the range only: what the call before left in the other three words
// stays (the loader reads base_ptr and count alone), and nothing of the old range survives.
TEST(FlashParams, ChecksumKeepsWhatTheCallBeforeLeft)
{
    const FlashParams leftByInit = FlashParams::forInit(0x08000000, true, 0x2801);
    EXPECT_EQ(wordsOf(leftByInit.forChecksum(0x08002000, 0x100)), (Words{0x08002000, 0x100, 0, 0, 0x2801}));
    const FlashParams leftByWrite = FlashParams::forData(0x08001000, 0x808, 0x20001800);
    EXPECT_EQ(wordsOf(leftByWrite.forChecksum(0x08000000, 0x2000)), (Words{0x08000000, 0x2000, 0, 0x20001800, 0}));
}
