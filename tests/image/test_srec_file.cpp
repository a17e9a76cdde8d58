#include <QBuffer>
#include <QFile>
#include <QtTest>

#include "image/srec_file.h"
#include "image/srec_record.h"
#include "image_segments.h"

namespace {

// One record line: type, address (in the width of its type), data, and its checksum unless the
// row wants a wrong one.
QByteArray record(char type, quint32 address, const QByteArray& data = {}, int checksumError = 0)
{
    const int width = (type == '2' || type == '6' || type == '8') ? 3 : (type == '3' || type == '7') ? 4 : 2;
    QByteArray bytes;
    bytes.append(static_cast<char>(width + data.size() + 1));
    for (int i = width - 1; i >= 0; --i)
        bytes.append(static_cast<char>(address >> (8 * i)));
    bytes.append(data);
    quint8 sum = 0;
    for (const char b : bytes)
        sum = static_cast<quint8>(sum + static_cast<quint8>(b));
    bytes.append(static_cast<char>(static_cast<quint8>(~sum) + checksumError));
    return "S" + QByteArray(1, type) + bytes.toHex().toUpper() + "\n";
}

const QByteArray kHeader = record('0', 0, "fw");
const QByteArray kEnd = record('9', 0);

QByteArray fixtureText(const char* name)
{
    QFile file(QStringLiteral(FIXTURES "/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

Q_DECLARE_METATYPE(Segments)

// The S-record reader: what it hands out, and each refusal naming what is wrong and where.
class TestSrecFile : public QObject
{
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<Segments>("segments");
        const QByteArray abc = record('1', 0x1000, "abc");
        QTest::newRow("S1 records: touching joined, a one-byte gap splits")
            << kHeader + abc + record('1', 0x1003, "def") + record('1', 0x1007, "g") + kEnd << 7u
            << Segments{{0x1000, "abcdef"}, {0x1007, "g"}};
        QTest::newRow("out of order sorts to the same")
            << kHeader + record('1', 0x1007, "g") + record('1', 0x1003, "def") + abc + kEnd << 7u
            << Segments{{0x1000, "abcdef"}, {0x1007, "g"}};
        QTest::newRow("S2 and S3 addresses, S8 end")
            << record('2', 0x123456, "xy") + record('3', 0x08000000, "z") + record('8', 0x123456) << 3u
            << Segments{{0x123456, "xy"}, {0x08000000, "z"}};
        QTest::newRow("S5 and S6 counting the data records before them")
            << kHeader + abc + record('5', 1) + record('1', 0x1003, "d") + record('6', 2) + kEnd << 4u
            << Segments{{0x1000, "abcd"}};
        QTest::newRow("S7 start address ignored, what follows not read")
            << record('3', 0x20000000, "ram") + record('7', 0x20000001) + "garbage\n"
            << 3u << Segments{{0x20000000, "ram"}};
        QTest::newRow("no header, a zero-length data record")
            << abc + record('1', 0x1001) + kEnd << 3u << Segments{{0x1000, "abc"}};
        QByteArray lower = abc.toLower();
        lower[0] = 'S';
        QTest::newRow("lower-case digits") << lower + kEnd << 3u << Segments{{0x1000, "abc"}};
        QTest::newRow("CR LF, CR, blank lines, spaces, no last line end")
            << "\r\n  " + kHeader.trimmed() + "\r\n\t" + abc.trimmed() + " \r\r" + kEnd.trimmed() << 3u
            << Segments{{0x1000, "abc"}};
        QTest::newRow("a UTF-8 byte order mark before the first line")
            << "\xEF\xBB\xBF" + abc + kEnd << 3u << Segments{{0x1000, "abc"}};
        QTest::newRow("objcopy's S3 file with its S0 and S7")
            << fixtureText("abc.s37") << 3u << Segments{{0x08000000, "abc"}};
    }
    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, size);
        QFETCH(Segments, segments);
        QBuffer buffer(&text);
        srecFile reader;
        QVERIFY(reader.open(&buffer));
        quint32 checked = 0;
        QCOMPARE(reader.checkImage(checked), QString());
        QCOMPARE(checked, size);
        QCOMPARE(readSegments(reader), segments);
        // After the last segment: nothing more until the file is opened again.
        quint32 address = 0;
        QByteArray data("stale");
        QVERIFY(!reader.nextSegment(address, data));
        QVERIFY(data.isEmpty());
        reader.close();
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Не удалось загрузить файл S-записей: ");
        auto row = [](const char* tag, const QByteArray& text, SrecFault fault, const QString& message) {
            QTest::newRow(tag) << text << static_cast<int>(fault) << message;
        };
        const QByteArray abc = record('1', 0x1000, "abc");
        row("wrong checksum", kHeader + abc + record('1', 0x1003, "d", 1) + kEnd, SrecFault::Checksum,
            "Ошибка контрольной суммы в файле, строка 3");
        row("wrong checksum of the header", record('0', 0, "fw", 1) + abc + kEnd, SrecFault::Checksum,
            "Ошибка контрольной суммы в файле, строка 1");
        row("S5 counting too many", kHeader + abc + record('1', 0x1003, "d") + record('5', 5) + kEnd,
            SrecFault::CountMismatch, refused + "запись S5/S6 в строке 4 называет 5 записей данных, а перед ней их 2");
        row("S6 counting too few", abc + record('6', 0) + kEnd, SrecFault::CountMismatch,
            refused + "запись S5/S6 в строке 2 называет 0 записей данных, а перед ней их 1");
        row("S4", abc + "S4030000FC\n" + kEnd, SrecFault::UnsupportedType,
            refused + "неподдерживаемый тип записи S4 в строке 2");
        row("a type that is no digit", "SX030000FC\n", SrecFault::UnsupportedType,
            refused + "неподдерживаемый тип записи SX в строке 1");
        row("empty file", "", SrecFault::Empty, refused + "файл пуст");
        row("blank lines only", "\n \r\n\t\r", SrecFault::Empty, refused + "файл пуст");
        row("a comment line", "; build 7\n" + abc + kEnd, SrecFault::NotARecord,
            refused + "строка 1 не является записью");
        row("a HEX record", abc + ":03000000616263D7\n" + kEnd, SrecFault::NotARecord,
            refused + "строка 2 не является записью");
        row("count says more than the line holds", "S1070000616263D7\n" + kEnd, SrecFault::Malformed,
            refused + "повреждённая запись в строке 1");
        row("odd number of digits", abc + "S10600006162637\n" + kEnd, SrecFault::Malformed,
            refused + "повреждённая запись в строке 2");
        row("not a digit", abc + "S1060000616G6339\n" + kEnd, SrecFault::Malformed,
            refused + "повреждённая запись в строке 2");
        row("count shorter than the address", "S1020000FD\n" + kEnd, SrecFault::Malformed,
            refused + "повреждённая запись в строке 1");
        row("data in a start record", abc + record('9', 0, "x"), SrecFault::Malformed,
            refused + "повреждённая запись в строке 2");
        row("only a header and an end", kHeader + kEnd, SrecFault::NoData, refused + "нет данных");
        row("cut short: no termination record", kHeader + abc, SrecFault::NoTermination,
            refused + "нет завершающей записи (S7, S8 или S9), файл может быть обрезан");
        row("a binary file", QByteArray(5000, '\x01'), SrecFault::NotARecord, refused + "строка 1 не является записью");
        row("an endless record", "S1" + QByteArray(5000, '0'), SrecFault::Malformed,
            refused + "повреждённая запись в строке 1");
        // Data for one place twice: no line is to blame, the address is named.
        row("same record twice", abc + abc + kEnd, SrecFault::None, refused + "пересечение данных по адресу 0x1000");
        row("a record inside another, other widths", record('3', 0x1000, "abcd") + record('2', 0x1002, "x") + kEnd,
            SrecFault::None, refused + "пересечение данных по адресу 0x1002");
    }
    void refusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, fault);
        QFETCH(QString, message);
        QBuffer buffer(&text);
        srecFile reader;
        QVERIFY(reader.open(&buffer));
        quint32 size = 1;
        QCOMPARE(reader.checkImage(size), message);
        QCOMPARE(size, 0u);
        QCOMPARE(static_cast<int>(reader.fault()), fault);
        quint32 address = 0;
        QByteArray data;
        QVERIFY(!reader.nextSegment(address, data));
        QVERIFY(data.isEmpty());
    }

    // The writer's layout: an empty header, S3 records aligned to 16 bytes after the first, and
    // an S7 with the start address; the reader gives the bytes back as one segment.
    void writer_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("20 bytes at 8") << 0x08000008u << 20
                                       << QStringList{"S0030000FC", "S30D08000008", "S31108000010", "S70508000008EA"};
        QTest::newRow("32 bytes aligned")
            << 0x20000000u << 32 << QStringList{"S0030000FC", "S31520000000", "S31520000010", "S70520000000DA"};
        QTest::newRow("one byte at the top of the address space")
            << 0xFFFFFFFFu << 1 << QStringList{"S0030000FC", "S306FFFFFFFF", "S705FFFFFFFFFE"};
    }
    void writer()
    {
        QFETCH(quint32, address);
        QFETCH(int, count);
        QFETCH(QStringList, lines);
        QByteArray data;
        for (int i = 0; i < count; ++i)
            data.append(static_cast<char>(i * 7));
        QByteArray text = srecord::fileText(address, data);
        QStringList layout;
        for (const QByteArray& line : text.trimmed().split('\n'))
            layout.append(QString::fromLatin1(line.startsWith("S3") ? line.left(12) : line));
        QCOMPARE(layout, lines);

        QBuffer buffer(&text);
        srecFile reader;
        QVERIFY(reader.open(&buffer));
        quint32 size = 0;
        QCOMPARE(reader.checkImage(size), QString());
        QCOMPARE(readSegments(reader), (Segments{{address, data}}));
    }
};

QTEST_GUILESS_MAIN(TestSrecFile)
#include "test_srec_file.moc"
