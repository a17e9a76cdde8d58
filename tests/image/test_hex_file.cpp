#include <QFile>
#include <QtTest>

#include "image/hex_file.h"

namespace {

using Segments = QVector<QPair<quint32, QByteArray>>;

struct ReadResult
{
    quint32 size = 0;
    bool overlapFree = false;
    quint32 overlapAddress = 0;
    Segments segments;
};

// Drives the reader in the callers' order: open, dataSize, checkOverlap, nextSegment to the end.
ReadResult readFixture(hexFile& reader, QFile& file)
{
    ReadResult result;
    if (!reader.open(&file))
        return result;
    result.size = reader.dataSize();
    if (result.size != 0) {
        result.overlapFree = reader.checkOverlap();
        result.overlapAddress = reader.overlapAddress();
        bool more = result.overlapFree;
        while (more) {
            quint32 address = 0;
            QByteArray data;
            more = reader.nextSegment(address, data);
            result.segments.append({address, data});
        }
    }
    return result;
}

QByteArray bytesFrom(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(first + i));
    return bytes;
}

const Segments kInOrderSegments = {{0x08000000, bytesFrom(0, 32)}, {0x08000021, QByteArray("\xAA\xBB")}};

}  // namespace

Q_DECLARE_METATYPE(Segments)

class TestHexFile : public QObject
{
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<Segments>("segments");
        QTest::newRow("touching joined, one-byte gap splits") << "in_order.hex" << 34u << kInOrderSegments;
        QTest::newRow("out of order sorts to the same") << "out_of_order.hex" << 34u << kInOrderSegments;
        QTest::newRow("extended linear address") << "ela_0800.hex" << 4u << Segments{{0x08000010, QByteArray("\x11\x22\x33\x44")}};
        QTest::newRow("records after EOF ignored") << "after_eof.hex" << 3u << Segments{{0x08000000, QByteArray("\x01\x02\x03")}};
        QTest::newRow("no EOF accepted") << "no_eof.hex" << 3u << Segments{{0x08000000, QByteArray("\x01\x02\x03")}};
        QTest::newRow("lower-case digits") << "lowercase.hex" << 3u << Segments{{0x08000010, QByteArray("\xAB\xCD\xEF")}};
    }
    void reads()
    {
        QFETCH(QString, fixture);
        QFETCH(quint32, size);
        QFETCH(Segments, segments);
        hexFile reader;
        QFile file(QStringLiteral(FIXTURES "/") + fixture);
        const ReadResult result = readFixture(reader, file);
        QCOMPARE(result.size, size);
        QVERIFY(result.overlapFree);
        QCOMPARE(result.segments, segments);
    }

    void refusedByChecksumPass_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("wrong checksum") << "bad_checksum.hex";
        QTest::newRow("type 02") << "type02.hex";
        QTest::newRow("type 02 whose digits sum right") << "type02_sums_right.hex";
        QTest::newRow("type 03") << "type03.hex";
        QTest::newRow("only EOF") << "only_eof.hex";
    }
    void refusedByChecksumPass()
    {
        QFETCH(QString, fixture);
        hexFile reader;
        QFile file(QStringLiteral(FIXTURES "/") + fixture);
        QVERIFY(reader.open(&file));
        QCOMPARE(reader.dataSize(), 0u);
    }

    void overlap_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<quint32>("address");
        QTest::newRow("same record twice") << "duplicate.hex" << 0x08000040u;
        QTest::newRow("record inside another") << "inside.hex" << 0x08000048u;
    }
    void overlap()
    {
        QFETCH(QString, fixture);
        QFETCH(quint32, address);
        hexFile reader;
        QFile file(QStringLiteral(FIXTURES "/") + fixture);
        QVERIFY(reader.open(&file));
        QVERIFY(reader.dataSize() > 0);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Перекрытие данных по адресу 0x%1 — ").arg(address, 0, 16)));
        QVERIFY(!reader.checkOverlap());
        QCOMPARE(reader.overlapAddress(), address);
        quint32 segmentAddress = 0;
        QByteArray data("stale");
        QVERIFY(!reader.nextSegment(segmentAddress, data));
        QVERIFY(data.isEmpty());
    }

    // Without checkOverlap, the first nextSegment builds; after the last segment the reader keeps
    // answering false with empty data until it is opened again.
    void iterationEndsAndRestartsOnOpen()
    {
        hexFile reader;
        QFile file(QStringLiteral(FIXTURES "/in_order.hex"));
        QVERIFY(reader.open(&file));
        quint32 address = 0;
        QByteArray data;
        QVERIFY(reader.nextSegment(address, data));
        QVERIFY(!reader.nextSegment(address, data));
        QCOMPARE(address, 0x08000021u);
        QCOMPARE(data, QByteArray("\xAA\xBB"));
        QVERIFY(!reader.nextSegment(address, data));
        QVERIFY(data.isEmpty());
        reader.close();
        QVERIFY(reader.open(&file));
        QVERIFY(reader.nextSegment(address, data));
        QCOMPARE(address, 0x08000000u);
        QCOMPARE(data.size(), 32);
        reader.close();
    }

    void missingFileDoesNotOpen()
    {
        hexFile reader;
        QFile file(QStringLiteral(FIXTURES "/no_such_file.hex"));
        QVERIFY(!reader.open(&file));
    }

    // Text before the colon of a word becomes part of the fields; words without a colon are skipped.
    void wordsAroundRecords()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("comment line without a colon\r\n   :020000040800F2\t:03000000616263D7 trailing :00000001FF\n");
        file.close();
        hexFile reader;
        const ReadResult result = readFixture(reader, file);
        QCOMPARE(result.size, 3u);
        QCOMPARE(result.segments, (Segments{{0x08000000, QByteArray("abc")}}));
    }
};

QTEST_GUILESS_MAIN(TestHexFile)
#include "test_hex_file.moc"
