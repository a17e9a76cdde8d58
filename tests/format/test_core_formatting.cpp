// Core's formatted memory access and array save, on the real Core and the virtual probe:
// what lands in target memory, where the file lands, what it holds and what the status line says.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Core.h"
#include "sim_probe.h"

namespace {
// The connected tests write eight bytes from here, which end at 0x20000007, well below the refused
// range.
constexpr quint32 kRam = 0x20000000;
// The virtual target answers FAULT for this range, so a block read across it falls short. It
// starts a 1 KB window: a read from just below keeps its first window.
constexpr quint32 kFaultFrom = 0x20000400;
// Handed to the virtual probe as the value of --fault. Its lower bound repeats kFaultFrom as text,
// so the two must be changed together.
const char* const kFaultOption = "fault:0x20000400-0x200004FF";
}  // namespace

class CoreFormattingTest : public QObject
{
    Q_OBJECT

    static QString urlOf(const QString& path) { return QStringLiteral("file://") + path; }

    // A file that cannot be opened gives the single line "<missing>", while an empty file gives an
    // empty list, so a test can tell the two apart. Skipping empty parts drops the piece after a
    // final newline, and would also hide blank lines in the middle.
    static QStringList linesOf(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {QStringLiteral("<missing>")};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // A Core connected to a fresh virtual target.
    struct Connected
    {
        // The order of the members matters: sim is built before core and destroyed after it, so
        // the target exists when the constructor body connects and for as long as the Core does.
        SimProbe sim{{"--fault", kFaultOption}};
        Core core;
        Connected() { core.connectMpu(); }
    };

private slots:
    // What each type writes, read back as the word that holds it (and the word after it).
    void formattedWritesChangeOnlyTheirBytes_data()
    {
        // The offset counts bytes from kRam, and expected is the whole 64-bit word after the
        // write, so a byte changed outside the type's width fails the row too.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("offset");
        QTest::addColumn<quint64>("expected");
        const quint64 before = 0x1122334455667788ull;
        // Memory is little-endian, so byte 0 is the last pair of digits: at offset 1 the value
        // 0x80 replaces 0x77, and the 0x88 below it stays.
        QTest::newRow("bin 8 at byte 1") << "bin 8"
                                         << "0b10000000" << 1u << 0x1122334455668088ull;
        QTest::newRow("bin 16") << "bin 16"
                                << "0b1000000000000001" << 0u << 0x1122334455668001ull;
        QTest::newRow("int16 -1 at byte 2") << "int16"
                                            << "-1" << 2u << 0x11223344FFFF7788ull;
        // 70000 is 0x11170; only the low 16 bits, 0x1170, are stored, and the lost bit must not
        // spill into byte 2.
        QTest::newRow("uint16 70000") << "uint16"
                                      << "70000" << 0u << 0x1122334455661170ull;
        QTest::newRow("8 bit") << "8 bit"
                               << "0xAB" << 3u << 0x11223344AB667788ull;
        QTest::newRow("int8 -85") << "int8"
                                  << "-85" << 0u << 0x11223344556677ABull;
        QTest::newRow("32 bit") << "32 bit"
                                << "0xCAFEF00D" << 0u << 0x11223344CAFEF00Dull;
        QTest::newRow("int32 -2") << "int32"
                                  << "-2" << 0u << 0x11223344FFFFFFFEull;
        QTest::newRow("float 10") << "float"
                                  << "10" << 0u << 0x1122334441200000ull;
        QTest::newRow("double 1") << "double"
                                  << "1" << 0u << 0x3FF0000000000000ull;
        QTest::newRow("64 bit") << "64 bit"
                                << "0x0123456789ABCDEF" << 0u << 0x0123456789ABCDEFull;
        QTest::newRow("unknown type writes nothing") << "Float"
                                                     << "10" << 0u << before;
        // Bad text with a known type differs from an unknown type: the write still happens at the
        // type's width, so byte 0 goes from 0x88 to 0x00.
        QTest::newRow("text that does not convert writes 0") << "uint8"
                                                             << "12x" << 0u << 0x1122334455667700ull;
    }

    void formattedWritesChangeOnlyTheirBytes()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(quint32, offset);
        QFETCH(quint64, expected);
        Connected c;
        QVERIFY2(c.sim.running(), c.sim.error().c_str());
        QVERIFY(c.core.isConnected());
        // The pattern is written and read back first, so a failure in the plain access is not
        // mistaken for one in the formatted write.
        c.core.writeMem(kRam, 0x1122334455667788ull, 64);
        QCOMPARE(c.core.readMem(kRam, 64), 0x1122334455667788ull);

        c.core.writeFormattedMem(kRam + offset, text, type);

        QCOMPARE(QString::number(c.core.readMem(kRam, 64), 16), QString::number(expected, 16));
    }

    void formattedReadsShowMemory()
    {
        Connected c;
        QVERIFY(c.core.isConnected());
        // Bytes from kRam upward are AB 00 20 41 and then four zeros. The 16-bit read at kRam + 1
        // takes 00 and 20, giving 0x2000, and shows that an odd address works.
        c.core.writeMem(kRam, 0x00000000412000ABull, 64);
        QCOMPARE(c.core.readFormattedMem(kRam, QStringLiteral("8 bit")), QStringLiteral("0xAB"));
        QCOMPARE(c.core.readFormattedMem(kRam, QStringLiteral("int8")), QStringLiteral("-85"));
        QCOMPARE(c.core.readFormattedMem(kRam + 1, QStringLiteral("16 bit")), QStringLiteral("0x2000"));
        QCOMPARE(c.core.readFormattedMem(kRam, QStringLiteral("64 bit")), QStringLiteral("0x00000000412000AB"));
        c.core.writeMem(kRam, 0x41200000u, 32);
        QCOMPARE(c.core.readFormattedMem(kRam, QStringLiteral("float")), QStringLiteral("10"));
        QCOMPARE(c.core.readFormattedMem(kRam, QStringLiteral("Float")), QStringLiteral("Error"));
    }

    void arrayOfTargetMemoryIsSavedAsLines()
    {
        Connected c;
        QVERIFY(c.core.isConnected());
        c.core.writeMem(kRam, 0x0000060504030201ull, 64);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("array.txt"));
        QSignalSpy messages(&c.core, &Core::qmlShowMessage);

        c.core.saveDataArrayToFile(urlOf(path), kRam, 3, QStringLiteral("16 bit"), 2);

        QCOMPARE(linesOf(path), (QStringList{"0x0201", "0x0403", "0x0605"}));
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Данные успешно сохранены"));
    }

    // A read that runs into memory the target refuses keeps only the words it really read.
    void arrayReadThatFaultsKeepsOnlyWhatWasRead()
    {
        Connected c;
        QVERIFY(c.core.isConnected());
        // Fills the last four words before the refused range, 0x200003F0 to 0x200003FC. Each value
        // depends on its address, so a repeated or misplaced word would show.
        for (quint32 a = kFaultFrom - 16; a < kFaultFrom; a += 4)
            c.core.writeMem(a, 0xA0A0A0A0u + a, 32);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("short.txt"));
        QSignalSpy messages(&c.core, &Core::qmlShowMessage);

        // Eight words are 32 bytes, ending at 0x2000040F: the first four lie below kFaultFrom and
        // the other four inside the refused range.
        c.core.saveDataArrayToFile(urlOf(path), kFaultFrom - 16, 8, QStringLiteral("32 bit"), 4);

        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 4);
        // The first line is 0xC0A0A490, that is 0xA0A0A0A0 + 0x200003F0. Only the digits are put
        // in upper case; the x of the prefix stays small.
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), "0x" + QString::number(0xA0A0A0A0u + kFaultFrom - 16 + 4 * i, 16).toUpper());
        QCOMPARE(messages.last().at(0).toString(),
                 QStringLiteral("Память прочитана не полностью: сохранено элементов %1 из 8").arg(lines.size()));
    }

    // A dialog URL "file:///tmp/…/a.txt" names an absolute path; the file must land there.
    void emptyArrayIsSavedAtTheAbsolutePathChosen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("array.txt"));
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        // This Core was never connected, yet zero elements need no read, so the result is success
        // and not a short read.
        core.saveDataArrayToFile(urlOf(path), 0x20000000, 0, QStringLiteral("16 bit"), 2);

        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Данные успешно сохранены"));
        QCOMPARE(ends.count(), 1);
    }

    // The parent directories do not exist, so the open fails as long as the save does not create
    // them. Even then the task ends exactly once, with a single message.
    void unopenableFileIsReported()
    {
        QTemporaryDir dir;
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        core.saveDataArrayToFile(urlOf(dir.filePath(QStringLiteral("no/such/dir/a.txt"))), 0x20000000, 4,
                                 QStringLiteral("8 bit"), 1);

        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Не удалось открыть файл"));
        QCOMPARE(ends.count(), 1);
    }

    // With the probe closed nothing can be read: no value may be made up from unread bytes,
    // and the status line must not claim success.
    void readThatFallsShortSavesNoMadeUpValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("short.txt"));
        // The old content shows whether the save empties an existing file even when it has nothing
        // to put in.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale\n");
        old.close();
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        core.saveDataArrayToFile(urlOf(path), 0x20000000, 3, QStringLiteral("16 bit"), 2);

        // An empty list means the file is still there but holds no lines; a deleted file would
        // give "<missing>".
        QCOMPARE(linesOf(path), QStringList());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Память прочитана не полностью: сохранено элементов 0 из 3"));
        QCOMPARE(ends.count(), 1);
    }

    // A single read reports no failure in its text: without a connection the value counts as 0 and
    // is padded to the type's width. An unknown type name still gives "Error".
    void formattedReadOnClosedProbeFormatsZero()
    {
        Core core;
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("8 bit")), QStringLiteral("0x00"));
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("bin 8")), QStringLiteral("0b00000000"));
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("Float")), QStringLiteral("Error"));
    }
};

QTEST_GUILESS_MAIN(CoreFormattingTest)
#include "test_core_formatting.moc"
