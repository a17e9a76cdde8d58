// Request bytes and answer decoding of the probe commands, and the HID framing.

#include <gtest/gtest.h>

#include "probe/dap_commands.h"
#include "probe/hid_link.h"

using namespace dap;

namespace {

// Pins the probe protocol at byte level, with no device attached. Expected bytes are written as
// hex text, which the helper turns into a byte array; fromHex skips the blanks, so they can group
// fields. The encode tests compare built requests with those bytes, and the decode tests feed
// hand-made answers, good and damaged, to the decoders. The rest covers the sizes around the
// packets: how many words or bytes fit, how a request is framed as a HID report, and how the
// report size is read from a descriptor.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

struct EncodeCase
{
    // Printed when a row fails, since the rows share one loop and one expectation.
    const char* name;
    QByteArray request;
    const char* bytes;
};

}  // namespace

TEST(DapEncode, EveryCommandHasItsExactBytes)
{
    // Words go out low byte first: 0x11223344 must appear as 44332211 after the five header bytes
    // 06 00 0200 0d, whose 0200 is the 16-bit count 2.
    const quint32 writeWords[] = {0x11223344, 0xAABBCCDD};
    const EncodeCase cases[] = {
        {"info", encodeInfo(kInfoCapabilities), "00f0"},
        {"host status", encodeHostStatus(kLedRunning, kLedOn), "010101"},
        {"connect", encodeConnect(kPortJtag), "0202"},
        {"disconnect", encodeDisconnect(), "03"},
        {"transfer configure", encodeTransferConfigure(0, 100, 0), "0400640000 00"},
        {"transfer block read", encodeTransferBlock(14, kReqDrwRead, nullptr), "06000e000f"},
        {"transfer block write", encodeTransferBlock(2, kReqDrwWrite, writeWords), "060002000d44332211ddccbbaa"},
        {"write abort", encodeWriteAbort(kAbortClearAll), "08001e000000"},
        {"delay", encodeDelay(30000), "093075"},
        {"swj pins", encodeSwjPins(0x00, 0x80, 1000), "100080e8030000"},
        {"swj clock", encodeSwjClock(1000000), "1140420f00"},
        {"swj sequence", encodeSwjSequence(16, hex("3ce7")), "12103ce7"},
        {"swd configure", encodeSwdConfigure(0), "1300"},
        {"jtag sequence", encodeJtagSequence(2, hex("46ff")), "140246ff"},
        {"jtag configure", encodeJtagConfigure(1, 4), "150104"},
        {"jtag idcode", encodeJtagIdcode(0), "1600"},
        {"swo transport", encodeSwoTransport(1), "1701"},
        {"swo mode", encodeSwoMode(1), "1801"},
        {"swo baudrate", encodeSwoBaudrate(2000000), "1980841e00"},
        {"swo control", encodeSwoControl(kSwoStop), "1a00"},
        {"swo data", encodeSwoData(readCountLimit(64)), "1c3c00"},
        {"firmware version", encodeGetFirmwareVersion(), "80"},
        {"uart setup", encodeUartSetup(1, 115200), "810100c2010008 0000"},
        {"uart read", encodeUartRead(60), "823c00"},
        {"uart write", encodeUartWrite("AB"), "8302004142"},
        {"firmware start", encodeFirmwareUpdateStart(1000, 0x31C3), "8401e8030000c331"},
        {"firmware data", encodeFirmwareUpdateData("xyz"), "84020378797a"},
        {"uart state", encodeUartState(), "85"},
    };
    // Both sides become hex strings so that a mismatch prints readably, and passing the expected
    // text through hex() first drops its blanks. EXPECT lets later rows run after a failure.
    for (const EncodeCase& c : cases)
        EXPECT_EQ(c.request.toHex().toStdString(), hex(c.bytes).toHex().toStdString()) << c.name;
}

TEST(DapEncode, TransferCarriesValuesOnlyForWritesAndMatchReads)
{
    // Values run parallel to requests, so a plain read still occupies a slot. Its 0xFFFFFFFF must
    // not reach the wire: the third transfer is the lone byte 0f, while the match read is 1f
    // followed by 04030201.
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite, kReqDrwRead, kReqDrwRead | kReqMatchValue};
    const QVector<quint32> values{0xE3000002, 0x20000000, 0xFFFFFFFF, 0x01020304};
    EXPECT_EQ(encodeTransfer(4, requests, values), hex("050004 01 020000e3 05 00000020 0f 1f 04030201"));
}

TEST(DapDecode, ShortOrForeignAnswersReadAsFailure)
{
    quint32 idcode = 0;
    // The length byte promises one data byte that is not there, so the result is 0 and not a read
    // past the end.
    EXPECT_EQ(decodeInfo(hex("0001")), 0);
    EXPECT_EQ(decodeInfo(hex("0001 0c")), 0x0C);
    EXPECT_EQ(decodeInfo(hex("0501 0c")), 0) << "answer of another command";
    EXPECT_EQ(decodeInfoU16(hex("00020004")), 1024);
    // A 16-bit value needs a length of 2; one byte, 0x40, is not widened.
    EXPECT_EQ(decodeInfoU16(hex("000140")), 0);
    EXPECT_TRUE(decodeConnect(hex("0201"), kPortSwd));
    EXPECT_FALSE(decodeConnect(hex("0202"), kPortSwd)) << "another port than asked";
    EXPECT_FALSE(decodeConnect(QByteArray(), kPortSwd));
    EXPECT_TRUE(decodeJtagIdcode(hex("1600 7704a04b"), idcode));
    EXPECT_EQ(idcode, 0x4BA00477u);
    // The ID bytes are complete here, but the status ff alone must fail the answer.
    EXPECT_FALSE(decodeJtagIdcode(hex("16ff 7704a04b"), idcode));
    EXPECT_FALSE(decodeJtagIdcode(hex("1600 7704"), idcode));
    EXPECT_EQ(decodeSwjPins(hex("1080")), 0x80);
    EXPECT_EQ(decodeSwjPins(hex("10")), 0);
    // The text ends at the zero byte, so the 3939 behind it stays out of the version.
    EXPECT_EQ(decodeGetFirmwareVersion(hex("80 313033 00 3939")), QStringLiteral("103"));
    EXPECT_EQ(decodeGetFirmwareVersion(hex("00 313033 00")), QString());
    EXPECT_EQ(decodeGetFirmwareVersion(QByteArray()), QString());
    QByteArray trace("old");
    // The count 0300 means 3 bytes: the trailing 7a7a is ignored, as report padding would be, and
    // the old content of the buffer is replaced, not appended to.
    EXPECT_TRUE(decodeSwoData(hex("1c00 0300 616263 7a7a"), trace));
    EXPECT_EQ(trace, QByteArray("abc"));
    EXPECT_TRUE(decodeSwoData(hex("1c00 0900 6162"), trace));
    EXPECT_EQ(trace, QByteArray("ab")) << "count beyond the answer";
    // Success and amount are separate results: an empty trace with a true return means that
    // nothing was waiting.
    EXPECT_TRUE(decodeSwoData(hex("1c01 0000"), trace)) << "no data is an answer";
    EXPECT_EQ(trace, QByteArray());
    trace = "old";
    EXPECT_FALSE(decodeSwoData(hex("ff"), trace)) << "a command the probe does not know";
    // The two-byte count is cut in half. After these two failures the buffer must be empty, so
    // stale trace cannot pass for new data.
    EXPECT_FALSE(decodeSwoData(hex("1c00 01"), trace));
    EXPECT_EQ(trace, QByteArray());
    EXPECT_TRUE(decodeOk(kIdHostStatus, hex("0100")));
    EXPECT_FALSE(decodeOk(kIdHostStatus, hex("01ff"))) << "DAP_ERROR";
    EXPECT_FALSE(decodeOk(kIdHostStatus, hex("ff00"))) << "a command the probe does not know";
    EXPECT_FALSE(decodeOk(kIdHostStatus, hex("01")));
    EXPECT_TRUE(decodeSwoBaudrate(hex("19 40420f00")));
    EXPECT_FALSE(decodeSwoBaudrate(hex("19 00000000"))) << "no rate set";
    EXPECT_FALSE(decodeSwoBaudrate(hex("19 4042")));
    EXPECT_EQ(decodeUartRead(hex("82 0200 4142 43")), QByteArray("AB"));
    EXPECT_EQ(decodeUartRead(hex("82 00")), QByteArray());
    EXPECT_EQ(decodeStatus(kIdUartState, hex("850c")), 0x0C);
    EXPECT_EQ(decodeStatus(kIdUartState, hex("85")), 0);
    EXPECT_EQ(decodeStatus(kIdFirmwareUpdate, hex("8301")), 0);
}

TEST(DapDecode, TransferFillsOnlyTheExecutedReads)
{
    // The timestamp flag on the second read puts four extra bytes before its value; a decoder that
    // ignored the flag would store 0 there and lose step with the answer.
    const QVector<quint8> requests{kReqDrwRead, kReqDrwRead | kReqTimestamp, kReqDrwRead};
    QVector<quint32> values{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
    // Two executed, the third answered WAIT: the first value, then a timestamp and the second.
    EXPECT_EQ(decodeTransfer(hex("05 02 02 44332211 00000000 88776655"), 3, requests, values), kAckWait);
    // The third slot keeps its old content because the answer counts two executed transfers.
    EXPECT_EQ(values, (QVector<quint32>{0x11223344, 0x55667788, 0xCCCCCCCC}));
    EXPECT_EQ(ackName(kAckWait), QStringLiteral("WAIT"));
    EXPECT_EQ(ackName(kAckFault), QStringLiteral("FAULT"));
    EXPECT_EQ(ackName(kAckNone), QStringLiteral("NO_ACK"));
    EXPECT_EQ(ackName(kAckOk), QString());
    EXPECT_EQ(decodeTransfer(hex("05 01 01 4433"), 1, requests, values), kNoAnswer) << "value cut off";
    EXPECT_EQ(decodeTransfer(hex("06 01 01 44332211"), 1, requests, values), kNoAnswer) << "foreign answer";
}

TEST(DapDecode, TransferBlockReadsItsWordsAndResponse)
{
    quint32 words[2] = {0, 0};
    EXPECT_EQ(decodeTransferBlock(hex("06 0200 01 04030201 08070605"), 2, words), kAckOk);
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(words[1], 0x05060708u);
    // A fault after one of two words still delivers that word, and the response code tells the
    // caller that the block stopped early.
    EXPECT_EQ(decodeTransferBlock(hex("06 0100 04 0d0c0b0a"), 2, words), kAckFault);
    EXPECT_EQ(words[0], 0x0A0B0C0Du);
    EXPECT_EQ(decodeTransferBlock(hex("06 0200 01 04030201"), 2, words), kNoAnswer) << "words missing";
    // The null destination marks a write, so a count of 2 with no words behind it is complete,
    // unlike the read above.
    EXPECT_EQ(decodeTransferBlock(hex("06 0200 01"), 2, nullptr), kAckOk) << "a write answers no words";
    EXPECT_EQ(decodeTransferBlock(QByteArray(), 2, words), kNoAnswer);
}

TEST(DapLimits, BlockAndReadCountsFollowThePacketSize)
{
    // The expected counts fit (packet - 5) / 4 rounded down, five bytes being the header of a
    // block write: 59 / 4 gives 14. A read answer has a four-byte header and could hold 15, but
    // one limit serves both directions.
    EXPECT_EQ(transferBlockLimit(64), 14);
    EXPECT_EQ(transferBlockLimit(512), 126);
    EXPECT_EQ(transferBlockLimit(1024), 254);
    EXPECT_EQ(transferBlockLimit(4), 0);
    // Four bytes go to the header of a trace answer: command, status and the 16-bit count.
    EXPECT_EQ(readCountLimit(64), 60);
}

TEST(HidFraming, ReportIdZeroThenRequestPaddedOrCutToPacketSize)
{
    // The result is one byte longer than the packet size, because the report ID comes in front: 4
    // gives 5 bytes.
    EXPECT_EQ(hidFrameReport(hex("0203"), 4).toHex(), QByteArray("0002030000"));
    EXPECT_EQ(hidFrameReport(hex("0102030405"), 3).toHex(), QByteArray("00010203"));
    EXPECT_EQ(hidFrameReport(QByteArray(), 64), QByteArray(65, '\0'));
}

TEST(HidIdentity, SubstringsCaseSensitive)
{
    // Both substrings must be found, the third argument in the first and the fourth in the second;
    // the cases below break one or both.
    EXPECT_TRUE(hidIdentityMatches("Acme Vexlo probe v2", "The Quorvel Company", "Vexlo", "Quorvel"));
    EXPECT_FALSE(hidIdentityMatches("acme vexlo probe", "The Quorvel Company", "Vexlo", "Quorvel"));
    EXPECT_FALSE(hidIdentityMatches("Vexlo", "Other maker", "Vexlo", "Quorvel"));
    EXPECT_FALSE(hidIdentityMatches(QString(), QString(), "Vexlo", "Quorvel"));
}

TEST(HidDescriptor, OutputReportSizeFromTheDescriptor)
{
    // Vendor page, collection, 64-byte input and output reports of 8-bit fields.
    const QByteArray plain64 = hex("0600ff 0901 a101 1500 26ff00 7508 9540 0901 8102 9540 0901 9102 c0");
    EXPECT_EQ(hidOutputReportSize(plain64), 64);
    // 1024 output bytes counted with a two-byte count, an input report of 32.
    const QByteArray big = hex("0600ff 0901 a101 7508 9620 00 8102 960004 9102 c0");
    // The item 96 carries a two-byte count, low byte first, so 0004 is 0x0400 = 1024. The input
    // report's 32 must not be taken instead.
    EXPECT_EQ(hidOutputReportSize(big), 1024);
    // Report IDs: the largest output report wins; push/pop keep the field size.
    const QByteArray withIds = hex("0600ff a101 8501 7508 a4 7510 9504 9102 b4 8502 9510 9102 c0");
    // The first output report is 4 fields of 16 bits, 8 bytes. The pop brings back 8-bit fields,
    // so the second is 16 x 8 bits = 16 bytes; without the restore it would come out as 32.
    EXPECT_EQ(hidOutputReportSize(withIds), 16);
    EXPECT_EQ(hidOutputReportSize(hex("0600ff a101 7508 9540 8102 c0")), 0) << "no output report";
    // The prefix 96 announces two data bytes and one follows; the result is 0, the same as for a
    // descriptor with no output report.
    EXPECT_EQ(hidOutputReportSize(hex("0600ff a101 7508 96 40")), 0) << "item cut off";
    EXPECT_EQ(hidOutputReportSize(hex("b4")), 0) << "pop without push";
    EXPECT_EQ(hidOutputReportSize(QByteArray()), 0);
}
