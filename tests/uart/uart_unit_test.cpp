/*
 * Pins the exact bytes of the encoded commands, the verdicts on received answers and the splitting
 * of a transfer, all on in-memory arrays with no serial port.
 */
#include <gtest/gtest.h>

#include "target/uart_protocol.h"

namespace {

TEST(UartBootProtocol, CommandBytes)
{
    EXPECT_EQ(uartboot::encodeSync(), QByteArray(1, '\0'));
    // Numbers go out low byte first: 115200 is 0x0001C200, so 00 C2 01 00. The explicit length
    // keeps the zero bytes, where a C string would end.
    EXPECT_EQ(uartboot::encodeSetBaud(115200), QByteArray("B\x00\xC2\x01\x00", 5));
    EXPECT_EQ(uartboot::encodeRead(0x20000200, 128), QByteArray("Y\x00\x02\x00\x20\x80\x00\x00\x00", 9));
    // The literal is split because "a" and "b" are hex digits and would join the \x00 escape.
    EXPECT_EQ(uartboot::encodeWrite(0x20000204, "ab"), QByteArray("L\x04\x02\x00\x20\x02\x00\x00\x00"
                                                                  "ab",
                                                                  11));
    EXPECT_EQ(uartboot::encodeRun(0x20000000), QByteArray("R\x00\x00\x00\x20", 5));
}

TEST(UartBootProtocol, Answers)
{
    EXPECT_TRUE(uartboot::isSynchronised(QByteArray("\0\0\r\n>", 5)));
    EXPECT_FALSE(uartboot::isSynchronised(QByteArray("\r", 1)));
    EXPECT_FALSE(uartboot::isSynchronised(QByteArray()));

    // The expected letter must be the last byte; having it earlier is not enough.
    EXPECT_TRUE(uartboot::isConfirmed("xB", 'B'));
    EXPECT_FALSE(uartboot::isConfirmed("Bx", 'B'));
    EXPECT_FALSE(uartboot::isConfirmed(QByteArray(), 'R'));

    QByteArray data;
    // Only the four bytes between Y and K reach data.
    ASSERT_TRUE(uartboot::readAnswerData(QByteArray("Y\x11\x22\x33\x44K", 6), 4, data));
    EXPECT_EQ(data, QByteArray("\x11\x22\x33\x44", 4));
    // A lost or an extra byte would shift everything after it: such an answer is refused.
    EXPECT_FALSE(uartboot::readAnswerData(QByteArray("Y\x11\x22\x33K", 5), 4, data));
    EXPECT_FALSE(uartboot::readAnswerData(QByteArray("Y\x11\x22\x33\x44\x55K", 7), 4, data));
    EXPECT_FALSE(uartboot::readAnswerData(QByteArray("Y\x11\x22\x33\x44X", 6), 4, data));
}

TEST(UartBootProtocol, PiecesOfAtMost128Bytes)
{
    using P = uartboot::Piece;
    // Address and offset advance together: 300 = 128 + 128 + 44, the last piece at 0x20000400 +
    // 256.
    EXPECT_EQ(uartboot::planPieces(0x20000400, 300),
              (QVector<P>{{0x20000400, 0, 128}, {0x20000480, 128, 128}, {0x20000500, 256, 44}}));
    EXPECT_EQ(uartboot::planPieces(0x20000400, 128), (QVector<P>{{0x20000400, 0, 128}}));
    // Zero length yields no piece, not an empty one.
    EXPECT_EQ(uartboot::planPieces(0x20000400, 0), QVector<P>{});
}

}  // namespace
