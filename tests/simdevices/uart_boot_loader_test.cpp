// The target's UART boot loader: rate measurement, the four commands, and what a wrong rate,
// a silent loader or the flash boot pins do.
#include "test_context.h"
#include "uart_boot_loader.h"
#include "uart_line.h"

#include <gtest/gtest.h>

#include <string>

using namespace vsim;

// Feeds bytes with a sender's baud rate into the UART boot loader and checks its answers, the rate
// they leave at, and its effects on memory and the core. Garbling is a property of the line model,
// which the first test pins alone. A session has to begin with a zero byte, from which the loader
// takes the rate; the fixture's sync does this and discards the replies. Commands follow at the
// current rate, and answer drains the transmitted bytes, so each call sees only the replies since
// the last.
TEST(UartLine, NearRatesKeepTheByteAndFarRatesGarbleIt)
{
    for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(sampleUartFrame(uint8_t(b), 115200, 115200), b);
        // By the middle of the last data bit, 8.5 bits after the start edge, a 2 % difference has
        // added up to 0.17 bit, well under the half bit that would hit a neighbour.
        EXPECT_EQ(sampleUartFrame(uint8_t(b), 115200, 117500), b);  // 2 % apart
    }
    // Each sent bit spans two receiver bits. The start bit and bit 0 fill the receiver's start bit
    // and bits 0 to 2 with zeros, the set bit 1 fills bits 3 and 4, and zeros follow: 0x18.
    EXPECT_EQ(sampleUartFrame(0x42, 9600, 19200), 0x18);
    unsigned differing = 0;
    for (unsigned b = 0; b < 256; ++b)
        differing += sampleUartFrame(uint8_t(b), 9600, 115200) != b;
    // Not all 256 can differ: at twelve times the rate the whole received byte falls into the
    // sender's start bit, so 0x00 still arrives as 0x00.
    EXPECT_GT(differing, 250u);
}

namespace {

struct BootLoader : ::testing::Test
{
    void send(const std::vector<uint8_t>& bytes, uint32_t baud)
    {
        for (uint8_t b : bytes)
            loader.uartReceive(b, baud);
    }
    // Builds the id and then each field as four bytes, low byte first: 'B' with 115200 becomes 42
    // 00 C2 01 00.
    static std::vector<uint8_t> command(uint8_t id, std::initializer_list<uint32_t> fields)
    {
        std::vector<uint8_t> out{id};
        for (uint32_t f : fields)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(f >> (8 * i)));
        return out;
    }
    // The answer bytes since the last call, as the bootloader sent them.
    std::string answer(uint32_t* baud = nullptr)
    {
        // The rate handed back is that of the last byte. If nothing was sent, the caller's
        // variable keeps its value.
        std::string text;
        for (auto& [b, rate] : context.transmitted) {
            text.push_back(char(b));
            if (baud)
                *baud = rate;
        }
        context.transmitted.clear();
        return text;
    }
    void sync(uint32_t baud)
    {
        send({0, 0}, baud);
        answer();
    }

    test::TestContext context;
    UartBootLoader loader{context, true, false, 0x08000000, 0x20000};
};

}  // namespace

TEST_F(BootLoader, MeasuresTheRateOfTheFirstZeroByteAndAnswersCrLf)
{
    // A byte other than zero before the measurement is passed over without an answer.
    send({0x55}, 9600);
    EXPECT_EQ(answer(), "");
    send({0x00}, 9600);
    uint32_t rate = 0;
    EXPECT_EQ(answer(&rate), "\r\n");
    EXPECT_EQ(rate, 9600u);
    send({0x00}, 9600);
    EXPECT_EQ(answer(), "\r\n");
}

TEST_F(BootLoader, SessionChangesRateWritesReadsBackAndRuns)
{
    sync(9600);
    send(command('B', {115200}), 9600);
    uint32_t rate = 0;
    EXPECT_EQ(answer(&rate), "B");
    EXPECT_EQ(rate, 9600u) << "the answer leaves at the old rate";
    EXPECT_EQ(loader.baud(), 115200u);

    std::vector<uint8_t> data(300);
    // The factor 7 is odd, so values repeat only after 256 bytes, and a block stored 128 bytes off
    // would be noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    // 300 bytes make blocks of 128, 128 and 44, which keeps each count within the 128 the loader
    // accepts.
    for (size_t at = 0; at < data.size(); at += 128) {
        const uint32_t n = uint32_t(std::min<size_t>(128, data.size() - at));
        auto c = command('L', {uint32_t(0x20000200 + at), n});
        c.insert(c.end(), data.begin() + at, data.begin() + at + n);
        send(c, 115200);
        EXPECT_EQ(answer(&rate), "K");
        EXPECT_EQ(rate, 115200u);
    }
    std::string back;
    for (size_t at = 0; at < data.size(); at += 128) {
        const uint32_t n = uint32_t(std::min<size_t>(128, data.size() - at));
        send(command('Y', {uint32_t(0x20000200 + at), n}), 115200);
        const std::string a = answer();
        // The reply frames the n data bytes with a leading 'Y' and a closing 'K'. The exact size
        // must hold before front, back and substr are used.
        ASSERT_EQ(a.size(), n + 2);
        EXPECT_EQ(a.front(), 'Y');
        EXPECT_EQ(a.back(), 'K');
        back += a.substr(1, n);
    }
    EXPECT_EQ(back, std::string(data.begin(), data.end()));

    send(command('R', {0x20000209}), 115200);
    EXPECT_EQ(answer(), "R");
    ASSERT_EQ(context.started.size(), 1u);
    // The odd address reaches the core as sent, with the Thumb bit still set.
    EXPECT_EQ(context.started[0].first, 0x20000209u);
    EXPECT_EQ(context.started[0].second, UartBootLoader::kStackTop);
    EXPECT_FALSE(loader.running());
    send({0}, 115200);
    EXPECT_EQ(answer(), "") << "a started program owns the UART";
}

TEST_F(BootLoader, RefusesItsOwnRamOverlongCountsAndBusFaults)
{
    sync(9600);
    // Eight bytes from 0x200001FC end at 0x20000204, so only the first four lie below 0x20000200.
    // The block is refused as a whole, and not even the other four are written.
    auto own = command('L', {0x200001FC, 8});
    own.resize(own.size() + 8, 0xAA);
    send(own, 9600);
    EXPECT_EQ(answer(), "E");
    EXPECT_TRUE(context.memory.empty());

    // One more than the limit. Only the header is sent, so the refusal has to come before any data
    // byte.
    auto overlong = command('L', {0x20000400, 129});
    send(overlong, 9600);
    EXPECT_EQ(answer(), "E");
    send(command('Y', {0x20000400, 4}), 9600);  // unwritten memory is a bus fault here
    EXPECT_EQ(answer(), "E");
}

TEST_F(BootLoader, BytesAtAnotherRateArriveGarbledAndGetNoAnswer)
{
    sync(9600);
    send(command('B', {115200}), 9600);
    // Drains the 'B' that acknowledged the rate change, so that the check below sees only what the
    // garbled command caused.
    answer();
    send(command('R', {0x20000201}), 9600);  // the host forgot the new rate
    EXPECT_EQ(answer().find('R'), std::string::npos);
    EXPECT_TRUE(context.started.empty());
}

TEST(BootLoaderModes, SilentOrNotSelectedItNeverAnswers)
{
    test::TestContext context;
    UartBootLoader silent{context, true, true, 0, 0x10000};
    silent.uartReceive(0, 9600);
    UartBootLoader flashBoot{context, false, false, 0, 0x10000};
    flashBoot.uartReceive(0, 9600);
    // Must stand before the third loader, which shares this context and does answer its zero byte.
    EXPECT_TRUE(context.transmitted.empty());
    EXPECT_TRUE(context.logged("silent"));

    // A reset brings a selected boot loader back to rate measurement.
    UartBootLoader loader{context, true, false, 0x08000000, 0x20000};
    loader.uartReceive(0, 9600);
    loader.reset();
    // 0 means that no rate has been measured yet.
    EXPECT_EQ(loader.baud(), 0u);
}
