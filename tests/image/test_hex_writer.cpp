#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

#include "image/hex_file.h"
#include "image/hex_record.h"
#include "image/srec_file.h"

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
        // After the colon come two digits of count and four of offset, so the type is at 7, and
        // cutting at 9 drops the bytes and checksum: :03000000616263D7 becomes :03000000. Other
        // records stay whole, checksum included.
        const QByteArray type = line.mid(7, 2);
        lines.append(QString::fromLatin1(type == "00" ? line.left(9) : line));
    }
    return lines;
}

// While it lives, files of this process cannot grow past `bytes`: writes beyond fail with EFBIG
// (SIGXFSZ ignored) as writes to a full disk fail with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process, so it is ignored before the limit drops, and its
        // handler is restored only after the limit is back.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops. With the hard limit kept, the destructor may raise it again
        // without privileges.
        const rlimit limit{bytes, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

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
        QTest::newRow("32 bytes aligned")
            << 0x08000000u << 32 << QStringList{":020000040800F2", ":10000000", ":10001000", ":00000001FF"};
        QTest::newRow("5 bytes at 3") << 0x08000003u << 5 << QStringList{":020000040800F2", ":05000300", ":00000001FF"};
        // Eight bytes reach the boundary at 0x10, then the remaining twelve (0C) start there.
        QTest::newRow("20 bytes at 8") << 0x08000008u << 20
                                       << QStringList{":020000040800F2", ":08000800", ":0C001000", ":00000001FF"};
        // 16 bytes fill the range up to 0xFFFF; the other 32 need the upper half 0x0801 and start
        // again at offset 0.
        QTest::newRow("48 bytes across 64 KB")
            << 0x0800FFF0u << 48
            << QStringList{":020000040800F2", ":10FFF000", ":020000040801F1", ":10000000", ":10001000", ":00000001FF"};
        QTest::newRow("no data") << 0x08000000u << 0 << QStringList{":020000040800F2", ":00000001FF"};
        QTest::newRow("address 0") << 0u << 1 << QStringList{":020000040000FA", ":01000000", ":00000001FF"};
        // Nothing is left past the boundary, so no second address record follows.
        QTest::newRow("ends on 64 KB") << 0x0800FFF0u << 16
                                       << QStringList{":020000040800F2", ":10FFF000", ":00000001FF"};
    }
    void layout()
    {
        QFETCH(quint32, address);
        QFETCH(int, count);
        QFETCH(QStringList, lines);
        // The leading :: picks the free function; plain layout would be this slot.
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
        // 13 bytes reach the first 64 KB boundary, 65536 more the second, and 4452 lie beyond it,
        // so three upper halves are in use.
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
        QSaveFile output(dir.filePath(QStringLiteral("dump.hex")));
        hexFile writer;
        writer.setOutputDevice(&output);
        QVERIFY(writer.writeHex(address, data));
        QVERIFY(!output.isOpen());

        QFile file(output.fileName());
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

    // The other forms through the same path: raw bytes exactly as read (no line end turned into
    // another), S-records that the reader gives back as one segment.
    void otherForms()
    {
        QByteArray data(70001, Qt::Uninitialized);
        QRandomGenerator random(5);
        for (char& c : data)
            c = static_cast<char>(random.bounded(256));
        QTemporaryDir dir;
        for (const FileFormat format : {FileFormat::Bin, FileFormat::Srec}) {
            QSaveFile output(dir.filePath(format == FileFormat::Bin ? "dump.bin" : "dump.srec"));
            HexWriter writer;
            writer.setOutputDevice(&output);
            QVERIFY(writer.writeData(format, 0x0800FFF3, data));
            QFile file(output.fileName());
            if (format == FileFormat::Bin) {
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(file.readAll() == data);
                continue;
            }
            srecFile reader;
            QVERIFY(reader.open(&file));
            quint32 size = 0;
            QCOMPARE(reader.checkImage(size), QString());
            quint32 address = 0;
            QByteArray segment;
            QVERIFY(!reader.nextSegment(address, segment));
            QCOMPARE(address, 0x0800FFF3u);
            QVERIFY(segment == data);
        }
    }

    void unwritableOutputAnswersFalse()
    {
        QSaveFile file(QStringLiteral("/nonexistent-dir/dump.hex"));
        hexFile writer;
        writer.setOutputDevice(&file);
        QVERIFY(!writer.writeHex(0, QByteArray("x")));
    }

    // A write the disk refuses part way (here: past the process's file size limit, as a full
    // disk would) answers false, leaves the file that was there as it was and nothing beside it.
    void failedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dump.hex"));
        const QByteArray old = "an earlier dump\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        QSaveFile output(path);
        hexFile writer;
        writer.setOutputDevice(&output);
        // Starts as true so that only an answer from writeHex can make the test pass.
        bool written = true;
        {
            // 2048 bytes make 128 records of 44 characters, 5632 in all, far past 1024. The block
            // ends the limit before the checks below, whose output may itself go to a file.
            FileSizeLimit limit(1024);
            written = writer.writeHex(0x08000000, QByteArray(2048, '\x5A'));
        }
        QVERIFY(!written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dump.hex")});
    }
};

QTEST_GUILESS_MAIN(TestHexWriter)
#include "test_hex_writer.moc"
