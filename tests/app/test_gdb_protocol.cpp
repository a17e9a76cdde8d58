// The GDB remote protocol's pure pieces: the reader of a client's byte stream, framing and
// binary escapes, hexadecimal fields, the qCRC checksum, qXfer parts, the target description
// per core and the memory map of a loader description, and the fault words of monitor faults.

#include <QBuffer>
#include <QtTest>

#include "app/gdb_documents.h"
#include "app/gdb_monitor.h"
#include "app/gdb_packet.h"

using namespace gdbrsp;

class TestGdbProtocol : public QObject
{
    Q_OBJECT
private slots:
    void readerCutsTheStream()
    {
        PacketReader reader;
        // Noise, an ack, a packet split across two reads, a bad checksum, an interrupt, a nack.
        reader.feed(QByteArray("x+$qSupported:swbreak+#"));
        QCOMPARE(reader.next()->kind, Event::Ack);
        QVERIFY(!reader.next());  // the checksum has not come yet
        reader.feed(QByteArray("8b$m0,4#00") + kInterrupt + "-");
        const std::optional<Event> packet = reader.next();
        QCOMPARE(packet->kind, Event::Packet);
        QCOMPARE(packet->payload, QByteArray("qSupported:swbreak+"));
        QCOMPARE(reader.next()->kind, Event::BadChecksum);
        QCOMPARE(reader.next()->kind, Event::Interrupt);
        QCOMPARE(reader.next()->kind, Event::Nack);
        QVERIFY(!reader.next());
    }

    // A packet that never ends is dropped once it is longer than any packet can be.
    void readerDropsAnEndlessPacket()
    {
        PacketReader reader;
        reader.feed("$" + QByteArray(kPacketSize, 'x'));
        QVERIFY(!reader.next());
        reader.feed("xxx");
        QCOMPARE(reader.next()->kind, Event::BadChecksum);
        reader.feed("$OK#9a");
        QCOMPARE(reader.next()->payload, QByteArray("OK"));
    }

    void framingAndEscapes()
    {
        QCOMPARE(frame("OK"), QByteArray("$OK#9a"));
        QCOMPARE(frame(""), QByteArray("$#00"));
        const QByteArray binary("a#b$c}d*e\x00", 10);
        const QByteArray escaped = escapeBinary(binary);
        QCOMPARE(escaped, QByteArray("a}\x03"
                                     "b}\x04"
                                     "c}]d}\x0a"
                                     "e\x00",
                                     14));
        QCOMPARE(*unescapeBinary(escaped), binary);
        QVERIFY(!unescapeBinary("ab}"));  // an escape with nothing after it
    }

    void hexadecimalFields()
    {
        QCOMPARE(*parseHex("20000000"), 0x20000000u);
        QCOMPARE(*parseHex("fF"), 0xFFu);
        QVERIFY(!parseHex(""));
        QVERIFY(!parseHex("123456789"));  // more than 32 bits
        QVERIFY(!parseHex("12g"));
        const std::optional<AddressLength> write = parseAddressLength("8000,4:deadbeef");
        QCOMPARE(write->address, 0x8000u);
        QCOMPARE(write->length, 4u);
        QCOMPARE(write->rest, QByteArray("deadbeef"));
        QVERIFY(!parseAddressLength("8000"));
        QVERIFY(!parseAddressLength("8000,"));
        QCOMPARE(registerHex(0x12345678), QByteArray("78563412"));
        QCOMPARE(*parseRegisterHex("78563412"), 0x12345678u);
        QVERIFY(!parseRegisterHex("785634"));
    }

    // GDB's own CRC of "123456789" with this polynomial, initial value and no inversion.
    void crcAsGdbComputesIt()
    {
        QCOMPARE(crc32("123456789"), 0x0376E6E7u);
        QCOMPARE(crc32(""), 0xFFFFFFFFu);
    }

    void xferParts()
    {
        QCOMPARE(xferPart("abcdef", 0, 4), QByteArray("mabcd"));
        QCOMPARE(xferPart("abcdef", 4, 4), QByteArray("lef"));
        QCOMPARE(xferPart("abcdef", 6, 4), QByteArray("l"));
        QCOMPARE(xferPart("abcdef", 99, 4), QByteArray("l"));
    }

    void targetDescriptionPerCore()
    {
        const QByteArray v6 = gdbTargetDescription(true);
        const QByteArray v7 = gdbTargetDescription(false);
        for (const QByteArray& xml : {v6, v7}) {
            QVERIFY(xml.contains("<feature name=\"org.gnu.gdb.arm.m-profile\">"));
            QVERIFY(xml.contains("<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" type=\"code_ptr\"/>"));
            QVERIFY(xml.contains("<reg name=\"xpsr\" bitsize=\"32\" regnum=\"16\""));
            QVERIFY(xml.contains("<reg name=\"msp\" bitsize=\"32\" regnum=\"17\""));
            QVERIFY(!xml.contains("vfp"));  // no FPU on any of these cores
        }
        QVERIFY(!v6.contains("basepri") && !v6.contains("faultmask"));
        QVERIFY(v7.contains("<reg name=\"faultmask\" bitsize=\"32\" regnum=\"21\""));
        QCOMPARE(gdbRegisters(true).size(), 21);
        QCOMPARE(gdbRegisters(false).size(), 23);
    }

    void memoryMapOfTheBlocks()
    {
        FlashLoaderInfo loader;
        loader.flash_base = 0x08000000;
        loader.groupCount = 2;
        loader.blocks[0] = {4, 0x1000};
        loader.blocks[1] = {2, 0x8000};
        const QByteArray map = gdbMemoryMap(loader);
        QVERIFY(map.contains("<memory type=\"ram\" start=\"0x0\" length=\"0x8000000\"/>"));
        QVERIFY(map.contains("<memory type=\"flash\" start=\"0x8000000\" length=\"0x4000\">\n"
                             "<property name=\"blocksize\">0x1000</property>"));
        QVERIFY(map.contains("<memory type=\"flash\" start=\"0x8004000\" length=\"0x10000\">\n"
                             "<property name=\"blocksize\">0x8000</property>"));
        QVERIFY(map.contains("<memory type=\"ram\" start=\"0x8014000\" length=\"0xf7fec000\"/>"));
        loader.flash_base = 0;
        QVERIFY(!gdbMemoryMap(loader).contains("start=\"0x0\" length=\"0x0\""));
    }

    void faultWords()
    {
        CoreControl::FaultStatus forcedBusFault;
        forcedBusFault.cfsr = 0x8200;  // BFARVALID, PRECISERR
        forcedBusFault.hfsr = 0x40000000;
        forcedBusFault.bfar = 0x70000000;
        const QString text = describeFaults(forcedBusFault);
        QVERIFY(text.contains("BusFault: precise data bus error (PRECISERR)"));
        QVERIFY(text.contains("HardFault: escalated from a configurable fault (FORCED)"));
        QVERIFY(text.contains("BusFault address: 0x70000000"));
        QVERIFY(!text.contains("MemManage fault address"));
        QVERIFY(describeFaults({}).contains("no fault recorded"));
        CoreControl::FaultStatus usage;
        usage.cfsr = 0x02010000;  // DIVBYZERO, UNDEFINSTR
        QVERIFY(describeFaults(usage).contains("(DIVBYZERO)") && describeFaults(usage).contains("(UNDEFINSTR)"));
    }
};

QTEST_APPLESS_MAIN(TestGdbProtocol)
#include "test_gdb_protocol.moc"
