#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "image/hex_file.h"
#include "image/hex_record.h"

namespace {

QByteArray counting(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// The record lines of a file, data records cut to length and offset: they tell the layout.
QStringList layout(const QByteArray& text)
{
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray type = line.mid(7, 2);
        lines.append(QString::fromLatin1(type == "00" ? line.left(9) : line));
    }
    return lines;
}

}  // namespace

class TestHexWriter : public QObject
{
    Q_OBJECT
private slots:
    void layout_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("32 bytes aligned") << 0x08000000u << 32
                                          << QStringList{":020000040800F2", ":10000000", ":10001000", ":00000001FF"};
        QTest::newRow("5 bytes at 3") << 0x08000003u << 5 << QStringList{":020000040800F2", ":05000300", ":00000001FF"};
        QTest::newRow("20 bytes at 8") << 0x08000008u << 20
                                       << QStringList{":020000040800F2", ":08000800", ":0C001000", ":00000001FF"};
        QTest::newRow("48 bytes across 64 KB") << 0x0800FFF0u << 48
                                               << QStringList{":020000040800F2", ":10FFF000", ":020000040801F1", ":10000000",
                                                              ":10001000", ":00000001FF"};
        QTest::newRow("no data") << 0x08000000u << 0 << QStringList{":020000040800F2", ":00000001FF"};
        QTest::newRow("address 0") << 0u << 1 << QStringList{":020000040000FA", ":01000000", ":00000001FF"};
        QTest::newRow("ends on 64 KB") << 0x0800FFF0u << 16 << QStringList{":020000040800F2", ":10FFF000", ":00000001FF"};
    }
    void layout()
    {
        QFETCH(quint32, address);
        QFETCH(int, count);
        QFETCH(QStringList, lines);
        QCOMPARE(::layout(hexrecord::fileText(address, counting(count))), lines);
    }

    void dataRecordDigits()
    {
        QCOMPARE(hexrecord::line(hexrecord::Data, 0x0000, "abc", 3), QByteArray(":03000000616263D7\n"));
        QCOMPARE(hexrecord::line(hexrecord::EndOfFile, 0, nullptr, 0), QByteArray(":00000001FF\n"));
    }

    // What the writer saves, the reader gives back: one segment with the same bytes.
    void roundTrip_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("count");
        QTest::newRow("odd start across 64 KB") << 0x0800FFF3u << 70001;
        QTest::newRow("one byte") << 0x20000007u << 1;
    }
    void roundTrip()
    {
        QFETCH(quint32, address);
        QFETCH(int, count);
        QByteArray data(count, Qt::Uninitialized);
        QRandomGenerator random(11);
        for (char& c : data)
            c = static_cast<char>(random.bounded(256));

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("dump.hex")));
        hexFile writer;
        writer.setOutputDevice(&file);
        QVERIFY(writer.writeHex(address, data));
        QVERIFY(!file.isOpen());

        hexFile reader;
        QVERIFY(reader.open(&file));
        QCOMPARE(reader.dataSize(), quint32(count));
        QVERIFY(reader.checkOverlap());
        quint32 segmentAddress = 0;
        QByteArray segment;
        QVERIFY(!reader.nextSegment(segmentAddress, segment));
        QCOMPARE(segmentAddress, address);
        QVERIFY(segment == data);
        reader.close();
    }

    void unwritableOutputAnswersFalse()
    {
        QFile file(QStringLiteral("/nonexistent-dir/dump.hex"));
        hexFile writer;
        writer.setOutputDevice(&file);
        QVERIFY(!writer.writeHex(0, QByteArray("x")));
    }
};

QTEST_GUILESS_MAIN(TestHexWriter)
#include "test_hex_writer.moc"
