/*
 * Checks the SWO arithmetic and text decoding on plain values, with no probe. The clock test walks
 * a table of wanted rates and core clocks, while each text test feeds one decoder piece by piece,
 * since what it holds between calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include "target/swo.h"

namespace {

struct ClockCase
{
    quint32 wanted, cpu;
    bool exists;
    quint32 prescaler, probeRate;
};

TEST(SwoClock, PrescalerAndTheRateThePinRuns)
{
    // 8000000 / 3000000 is 2 with a remainder, so the prescaler is 2 and the pin runs at 4000000,
    // above the wanted rate. The last two numbers of a refused row are not compared.
    const ClockCase
        cases
            [] =
                {
                    {2000000, 72000000, true, 36, 2000000},
                    {3000000, 8000000, true, 2, 4000000},  // the probe is set to what the pin really does
                    {1000000, 8000000, true, 8, 1000000},
                    {8000000, 8000000, true, 1, 8000000},
                    {0, 8000000, false, 0, 0},
                    {9000000, 8000000, false, 0, 0},
                };
    for (const ClockCase& c : cases) {
        swo::Clock clock;
        ASSERT_EQ(swo::clockFor(c.wanted, c.cpu, clock), c.exists) << c.wanted << " at " << c.cpu;
        if (c.exists) {
            EXPECT_EQ(clock.prescaler, c.prescaler) << c.wanted << " at " << c.cpu;
            EXPECT_EQ(clock.probeRate, c.probeRate) << c.wanted << " at " << c.cpu;
        }
    }
}

TEST(SwoText, PortZeroHeadersAreDroppedAndTheBytesKept)
{
    swo::TextDecoder decoder;
    EXPECT_EQ(decoder.feed(QByteArray("\x01H\x01i", 4)), QStringLiteral("Hi"));
    EXPECT_EQ(decoder.feed(QByteArray("\x01\x01", 2)), QString());
    EXPECT_EQ(decoder.feed(QByteArray("a\r\nb")), QStringLiteral("a\r\nb"));
}

TEST(SwoText, HighBytesAreTheUtf8TheTargetWrote)
{
    swo::TextDecoder decoder;
    // "Привет" with each byte in its own port-0 packet, cut inside the second letter.
    const QByteArray utf8 = QStringLiteral("Привет").toUtf8();
    QByteArray packets;
    for (char byte : utf8)
        packets.append('\x01').append(byte);
    // Seven bytes are three packets and a lone header: both bytes of the first letter and one of
    // the second, which the decoder must keep for the next call.
    const QString first = decoder.feed(packets.left(7));
    const QString rest = decoder.feed(packets.mid(7));
    EXPECT_EQ(first, QStringLiteral("П"));
    EXPECT_EQ(first + rest, QStringLiteral("Привет"));
    // A byte that is no UTF-8 shows as the replacement character, never as a sign-extended code.
    const QString broken = decoder.feed(QByteArray("\x01\xFF", 2));
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(broken.at(0), QChar(QChar::ReplacementCharacter));
}

TEST(SwoText, ResetForgetsAHalfCharacter)
{
    swo::TextDecoder decoder;
    // 0xD0 opens a two-byte character, so without the reset it would still be pending when "ok"
    // arrives.
    decoder.feed(QByteArray("\xD0", 1));
    decoder.reset();
    EXPECT_EQ(decoder.feed(QByteArray("ok")), QStringLiteral("ok"));
}

}  // namespace
