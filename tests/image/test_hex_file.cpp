#include <QBuffer>
#include <QFile>
#include <QtTest>

#include "image/hex_file.h"
#include "image/image_texts.h"
#include "image_segments.h"

namespace {

// The defaults mark steps that were not reached: size 0 means that the file did not open or was
// refused, and then overlapFree stays false.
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
        if (result.overlapFree)
            result.segments = readSegments(reader);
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

// The first 32 bytes end at 0x0800001F. Address 0x08000020 is missing, so the last two bytes form
// a segment of their own at 0x08000021; 32 + 2 gives the size 34.
const Segments kInOrderSegments = {{0x08000000, bytesFrom(0, 32)}, {0x08000021, QByteArray("\xAA\xBB")}};

}  // namespace

// Lets a data column carry Segments and QFETCH take it out again. The macro has to stand outside
// every namespace.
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
        // The u suffix matters: a value's type must match its column, here quint32.
        QTest::newRow("touching joined, one-byte gap splits") << "in_order.hex" << 34u << kInOrderSegments;
        QTest::newRow("out of order sorts to the same") << "out_of_order.hex" << 34u << kInOrderSegments;
        QTest::newRow("extended linear address")
            << "ela_0800.hex" << 4u << Segments{{0x08000010, QByteArray("\x11\x22\x33\x44")}};
        QTest::newRow("records after EOF ignored")
            << "after_eof.hex" << 3u << Segments{{0x08000000, QByteArray("\x01\x02\x03")}};
        QTest::newRow("start segment address ignored")
            << "type03.hex" << 2u << Segments{{0x00000000, QByteArray("\x01\x02")}};
        QTest::newRow("lower-case digits")
            << "lowercase.hex" << 3u << Segments{{0x08000010, QByteArray("\xAB\xCD\xEF")}};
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

    // Each refusal names what is wrong, and where.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        // A fixture that cannot be opened gives an empty text and so the fault Empty, which no row
        // using a fixture expects.
        auto fixtureText = [](const char* name) {
            QFile file(QStringLiteral(FIXTURES "/") + name);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        auto row = [](const char* tag, const QByteArray& text, HexFault fault, const QString& message) {
            QTest::newRow(tag) << text << static_cast<int>(fault) << message;
        };
        // The bytes 03 00 00 00 61 62 63 sum to 0x129, and D7 brings the low byte to zero.
        const QByteArray data = ":03000000616263D7\n";
        const QByteArray end = ":00000001FF\n";
        row("wrong checksum", fixtureText("bad_checksum.hex"), HexFault::Checksum,
            "Ошибка контрольной суммы в файле, строка 2");
        row("type 02", fixtureText("type02.hex"), HexFault::UnsupportedType,
            "Ошибка в hex-файле: неподдерживаемый тип записи 02 в строке 1");
        row("type 02 whose digits sum right", fixtureText("type02_sums_right.hex"), HexFault::UnsupportedType,
            "Ошибка в hex-файле: неподдерживаемый тип записи 02 в строке 1");
        // 06 and FA sum to 0x100, so the checksum holds and the type alone is at fault.
        row("type 06", data + ":00000006FA\n" + end, HexFault::UnsupportedType,
            "Ошибка в hex-файле: неподдерживаемый тип записи 06 в строке 2");
        row("only EOF", fixtureText("only_eof.hex"), HexFault::NoData, "Ошибка в hex-файле: нет данных");
        row("empty file", "", HexFault::Empty, "Ошибка в hex-файле: файл пуст");
        row("blank lines only", "\n \r\n\t\r", HexFault::Empty, "Ошибка в hex-файле: файл пуст");
        row("no EOF: cut short", fixtureText("no_eof.hex"), HexFault::NoEndOfFile,
            "Ошибка в hex-файле: нет записи конца файла, файл может быть обрезан");
        // The record announces three bytes and ends after one. There is no end record either, but
        // the damaged line is what gets reported.
        row("cut inside a record", data + ":0300100061", HexFault::Malformed,
            "Ошибка в hex-файле: повреждённая запись в строке 2");
        row("record without its colon", data + "03001000616263C7\n" + end, HexFault::NotARecord,
            "Ошибка в hex-файле: строка 2 не является записью");
        row("comment line", "; firmware 1.0\n" + data + end, HexFault::NotARecord,
            "Ошибка в hex-файле: строка 1 не является записью");
        row("text before the colon", "x" + data + end, HexFault::NotARecord,
            "Ошибка в hex-файле: строка 1 не является записью");
        row("not a digit", data + ":0300100061G263C7\n" + end, HexFault::Malformed,
            "Ошибка в hex-файле: повреждённая запись в строке 2");
        // With the count 04 the checksum D6 is still right, so only the length gives the fault
        // away: four data bytes are announced and three are there.
        row("count says more than the line holds", ":04000000616263D6\n" + end, HexFault::Malformed,
            "Ошибка в hex-файле: повреждённая запись в строке 1");
        row("two records on one line", ":03000000616263D7 " + end, HexFault::Malformed,
            "Ошибка в hex-файле: повреждённая запись в строке 1");
        row("line numbers count CR line ends", "\r" + data.trimmed() + "\r:0300100061626300\r" + end,
            HexFault::Checksum, "Ошибка контрольной суммы в файле, строка 3");
        row("a binary file", QByteArray(5000, '\x01'), HexFault::NotARecord,
            "Ошибка в hex-файле: строка 1 не является записью");
        // The count 00 asks for ten digits in all; the other 4990 make the record malformed.
        row("an endless record", ":" + QByteArray(5000, '0'), HexFault::Malformed,
            "Ошибка в hex-файле: повреждённая запись в строке 1");
    }
    void refusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, fault);
        QFETCH(QString, message);
        QBuffer buffer(&text);
        hexFile reader;
        QVERIFY(reader.open(&buffer));
        QCOMPARE(reader.dataSize(), 0u);
        QCOMPARE(static_cast<int>(reader.fault()), fault);
        QCOMPARE(reader.faultText(), message);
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
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Перекрытие данных по адресу 0x%1 — ").arg(address, 0, 16)));
        QVERIFY(reader.dataSize() > 0);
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
        // False does not mean empty: it says that no segment follows, while address and data still
        // hold the last one. A caller has to use the data before it acts on the answer; only the
        // next call comes back empty.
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

    // Lines end in LF, CR LF or CR, mixed or not, the last one with or without; blank lines,
    // spaces around records, the order of touching records and a data record without bytes (no
    // overlap) change nothing.
    void sameDataWhateverTheLayout_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QList<QByteArray> records = {":020000040800F2", ":03000000616263D7", ":03000300646566CB", ":00000001FF"};
        QTest::newRow("LF") << records.join('\n') + '\n';
        QTest::newRow("CR LF") << records.join("\r\n") + "\r\n";
        QTest::newRow("CR") << records.join('\r') + '\r';
        QTest::newRow("mixed, no last line end")
            << records[0] + "\r\n" + records[1] + '\r' + records[2] + '\n' + records[3];
        QTest::newRow("blank lines and spaces") << "\n  \r\n" + records[0] + "  \n\t" + records[1] + "\r\r\n" +
                                                       records[2] + " \t\n\n" + records[3] + "\n\n";
        QTest::newRow("a UTF-8 byte order mark before the first line") << "\xEF\xBB\xBF" + records.join('\n') + '\n';
        QTest::newRow("touching records out of address order")
            << records[0] + '\n' + records[2] + '\n' + records[1] + '\n' + records[3] + '\n';
        QTest::newRow("zero-length data record inside another")
            << records[0] + '\n' + records[1] + "\n:00000100FF\n" + records[2] + '\n' + records[3] + '\n';
    }
    void sameDataWhateverTheLayout()
    {
        QFETCH(QByteArray, text);
        QBuffer buffer(&text);
        hexFile reader;
        QVERIFY(reader.open(&buffer));
        QCOMPARE(reader.dataSize(), 6u);
        QVERIFY(reader.checkOverlap());
        QCOMPARE(readSegments(reader), (Segments{{0x08000000, QByteArray("abcdef")}}));
    }

    // The text is read in chunks of 1 MB: a record, or the CR LF after it, that runs into the
    // next chunk reads as one that does not; blank lines before it push it there. The record
    // after it has a wrong checksum, so its line number shows how the line ends were counted.
    void recordsAcrossTheChunkEnd_data()
    {
        QTest::addColumn<int>("before");  // bytes from the chunk's end back to the first record
        const int record = static_cast<int>(qstrlen(":03000000616263D7"));
        QTest::newRow("the record's first byte last in the chunk") << 1;
        QTest::newRow("the chunk ends inside the record") << 7;
        QTest::newRow("the chunk ends before its CR") << record;
        QTest::newRow("the chunk ends between its CR and LF") << record + 1;
        QTest::newRow("the chunk ends after its line end") << record + 2;
    }
    void recordsAcrossTheChunkEnd()
    {
        QFETCH(int, before);
        constexpr int kChunk = 1 << 20;
        const int blankLines = kChunk - before;
        const QByteArray records = ":03000000616263D7\r\n:03000300646566CB\r\n:00000001FF\r\n";
        QByteArray text = QByteArray(blankLines, '\n') + records;
        QBuffer buffer(&text);
        hexFile reader;
        QVERIFY(reader.open(&buffer));
        QCOMPARE(reader.dataSize(), 6u);
        QCOMPARE(readSegments(reader), (Segments{{0, QByteArray("abcdef")}}));
        reader.close();

        QByteArray faulty = QByteArray(blankLines, '\n') + records;
        faulty.replace(":03000300646566CB", ":03000300646566CC");
        QBuffer faultyBuffer(&faulty);
        QVERIFY(reader.open(&faultyBuffer));
        QCOMPARE(reader.dataSize(), 0u);
        QCOMPARE(reader.fault(), HexFault::Checksum);
        QCOMPARE(reader.faultText(), imagetexts::checksumAtLine(blankLines + 2));
    }
};

QTEST_GUILESS_MAIN(TestHexFile)
#include "test_hex_file.moc"
