// The UART boot loader tasks on the real Core against the virtual probe: a RAM program loaded
// and started, the refused images, a range read to HEX, verify over UART and a silent boot
// loader.

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "image/crc16.h"
#include "image/elf_file.h"
#include "image/hex_file.h"
#include "image/program_image.h"
#include "image_segments.h"
#include "probe/arm_debug.h"
#include "target/target_texts.h"
#include "task_fixture.h"
#include "tasks/task_texts.h"

using namespace taskfixture;

namespace {

// Upper bound only: waitEnd returns as soon as the task end is seen, so a passing test does not
// take this long.
constexpr int kTaskTimeoutMs = 30000;
const QString kUartSpeed = QStringLiteral("115200");
// The closing progress text of a refused load, paired with 0. The reason arrives separately, as a
// message.
const QString kLoadFailed = QStringLiteral("Ошибка в процессе загрузки программы");

struct HexContents
{
    // Stays false when the file can't be read, so callers check it before they touch segments:
    // first() on an empty list is not allowed.
    bool ok = false;
    Segments segments;
};

// Reads a HEX file back into its segments. A file that doesn't open, holds no data or has
// overlapping records gives ok == false and no segments. The reader is declared after the file it
// uses, so it is destroyed first.
HexContents readHex(const QString& path)
{
    HexContents contents;
    QFile file(path);
    hexFile reader;
    if (!reader.open(&file) || reader.dataSize() == 0 || !reader.checkOverlap())
        return contents;
    // Collected while the reader still has the file open, hence before close().
    contents.segments = readSegments(reader);
    reader.close();
    contents.ok = true;
    return contents;
}

// QSaveFile puts data under its final name only on commit, and nothing is opened or committed
// here: that is left to writeHex, whose result is all the caller learns.
bool writeHexFile(const QString& path, quint32 address, const QByteArray& data)
{
    QSaveFile file(path);
    hexFile writer;
    writer.setOutputDevice(&file);
    return writer.writeHex(address, data);
}

}  // namespace

// Each test builds its own probe, Core and loader folder, so no state passes between tests. The
// probe is declared before the Core, which is therefore destroyed while the probe still exists.
// The first argument of programFirmware and verifyData, true here, sends the task through the UART
// boot loader.
class UartTasksTest : public QObject
{
    Q_OBJECT

private slots:
    void ramProgramIsLoadedCheckedAndStarted();
    void imagesTheBootLoaderCannotTakeAreRefused_data();
    void imagesTheBootLoaderCannotTakeAreRefused();
    void readToHexAndVerifyOverUart();
    void silentBootLoaderEndsTheSync();
    void readThatDoesNotBringTheRangeSavesNothing_data();
    void readThatDoesNotBringTheRangeSavesNothing();
    void speedsThatAreNoRateAreRefused_data();
    void speedsThatAreNoRateAreRefused();
};

void UartTasksTest::ramProgramIsLoadedCheckedAndStarted()
{
    SimProbe sim({"--target", "azurin", "--boot", "uart"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);
    const QString image = examplePath(QStringLiteral("ram_hello_20000200.hex"));
    QVERIFY(core.setFirmwareFileName(fileUrl(image)));
    const HexContents contents = readHex(image);
    QVERIFY(contents.ok);
    // Bytes 4 to 7 of the first segment, little-endian: in a Cortex-M vector table, the address of
    // the reset handler. The task must report this same address as the start.
    const quint32 pc = qFromLittleEndian<quint32>(contents.segments.first().second.constData() + 4);

    TaskWatch watch(core);
    core.programFirmware(true, kUartSpeed, QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    QCOMPARE(watch.result(), qMakePair(100, QStringLiteral("Программа успешно загружена")));
    QVERIFY2(watch.messageTexts().contains(QStringLiteral("Запущена с адреса ") + armdbg::hexWord(pc)),
             qPrintable(watch.messageTexts().join('|')));
    QVERIFY(!core.isBusy());

    // The program runs from there: its pass counter moves.
    elfFile elf;
    QFile elfImage(examplePath(QStringLiteral("ram_hello_20000200.elf")));
    QVERIFY(elf.open(&elfImage));
    // The counter's address comes from the ELF, since a HEX file carries no symbols. The check for
    // kNoSymbol below keeps a missing name from being read as an address.
    const quint32 passes = elf.findSymbol(QStringLiteral("ram_hello_passes"), elfFile::SymbolObject);
    elf.close();
    QVERIFY(passes != elfFile::kNoSymbol);
    // connectMpu is a toggle: this call opens the probe and the one after the loop closes it. It
    // has to follow the end of the task, because it is refused while one runs.
    core.connectMpu();
    QVERIFY(core.isConnected());
    const quint64 first = core.readMem(passes, 32);
    // Starts equal to first, so a counter that never moves ends the loop after 2000 reads and
    // fails the last check instead of hanging the test.
    quint64 later = first;
    // The target runs as the probe exchanges reports: each read lets it go on a little.
    for (int read = 0; read < 2000 && later == first; ++read)
        later = core.readMem(passes, 32);
    core.connectMpu();
    // The shift drops the low byte, so the check holds whatever the count has reached: 0x52414D07
    // also gives 0x52414D. A read that failed with 0 is caught here.
    QCOMPARE(first >> 8, quint64(0x52414D));
    QVERIFY2(later != first, qPrintable(QString::number(first, 16)));
}

void UartTasksTest::imagesTheBootLoaderCannotTakeAreRefused_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("message");
    // 512 is 0x200, so with RAM starting at 0x20000000 the first address free for a program is
    // 0x20000200.
    QTest::newRow("first 512 bytes of RAM")
        << QStringLiteral("ram_hello_20000000.hex") << QStringLiteral("Первые 512 байт используются загрузчиком!");
    QTest::newRow("flash") << QStringLiteral("itm_hello_azurin.elf")
                           << QStringLiteral("Работа с Flash-памятью через UART-загрузчик пока недоступна");
}

// Opening the image succeeds in both rows; the refusal comes from the task. It shows twice, as a
// message with the reason and as a final progress of 0 with the general failure text.
void UartTasksTest::imagesTheBootLoaderCannotTakeAreRefused()
{
    QFETCH(QString, image);
    QFETCH(QString, message);
    SimProbe sim({"--target", "azurin", "--boot", "uart"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);
    QVERIFY(core.setFirmwareFileName(fileUrl(examplePath(image))));
    TaskWatch watch(core);
    // Taken just before the start, so the count of UART writes below covers this task alone.
    const size_t mark = sim.logLines().size();
    core.programFirmware(true, kUartSpeed, QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    QVERIFY2(watch.messageTexts().contains(message), qPrintable(watch.messageTexts().join('|')));
    QCOMPARE(watch.result(), qMakePair(0, kLoadFailed));
    QVERIFY(!watch.progressTexts().contains(QStringLiteral("Программа успешно загружена")));
    // Refused before a single byte of the image went out: only the sync and the speed change.
    QVERIFY(commandsNamed(parseSimLog(sim.logLinesSince(mark)), "DAP_UartWrite").size() < 5);
}

void UartTasksTest::readToHexAndVerifyOverUart()
{
    SimProbe sim({"--target", "azurin", "--boot", "uart"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);

    // A pattern placed through the debug port (which writes whole words); the range read
    // back starts at an odd address and takes three boot loader reads (128, 128, 44).
    const quint32 words = 0x20001000;
    // The range needs 1 + 300 bytes, rounded up to whole words: 304. Byte i is i * 7 + 3, so bytes
    // 128 apart differ by 128 and two swapped pieces would show.
    const QByteArray placed = pattern(304, 3);
    core.connectMpu();
    QVERIFY(core.isConnected());
    QVERIFY(core.worker()._writeMemoryArray(words, placed, 0, 100));
    // Closes the probe again, so the task starts from a disconnected Core.
    core.connectMpu();
    const quint32 address = words + 1;
    const QByteArray bytes = placed.mid(1, 300);

    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("read.hex"));
    TaskWatch watch(core);
    core.saveDataToFile(fileUrl(saved), QStringLiteral("0x20001001"), QStringLiteral("300"), true, kUartSpeed,
                        QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    // A finished read reports 0 beside its text, unlike program and verify, which report 100.
    QCOMPARE(watch.result(), qMakePair(0, QStringLiteral("Сохранено 300 байт данных")));
    const HexContents contents = readHex(saved);
    QVERIFY(contents.ok);
    // A single segment shows that the three pieces were saved without a gap between them.
    QCOMPARE(contents.segments.size(), 1);
    QCOMPARE(contents.segments.first().first, address);
    QCOMPARE(contents.segments.first().second, bytes);

    // Built from the placed bytes, not from the saved file, so the verify does not lean on the
    // read before it.
    const QString image = out.filePath(QStringLiteral("pattern.hex"));
    QVERIFY(writeHexFile(image, address, bytes));
    QVERIFY(core.setFirmwareFileName(fileUrl(image)));
    // Without this, waitEnd would return at once on the end of the previous task and result()
    // could give its text.
    watch.clear();
    core.verifyData(true, kUartSpeed, QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    QCOMPARE(watch.result(),
             qMakePair(100, QStringLiteral("Данные совпадают! CRC=0x") + crcText(crc16::xmodem(bytes))));

    core.connectMpu();
    // Changes one byte inside the range: index 200 is placed[201], 201 * 7 + 3 = 1410, or 0x82 in
    // eight bits, so 0x5A surely differs.
    core.writeMem(address + 200, 0x5A, 8);
    core.connectMpu();
    watch.clear();
    core.verifyData(true, kUartSpeed, QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    // Only the beginning is compared, because the CRC follows it.
    QVERIFY2(watch.result().second.startsWith(QStringLiteral("Данные различаются! CRC=0x")),
             qPrintable(watch.result().second));
}

void UartTasksTest::silentBootLoaderEndsTheSync()
{
    SimProbe sim({"--target", "azurin", "--boot", "uart", "--fault", "uart-silent"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);
    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("read.hex"));
    TaskWatch watch(core);
    const size_t mark = sim.logLines().size();
    core.saveDataToFile(fileUrl(saved), QStringLiteral("0x20001000"), QStringLiteral("16"), true, kUartSpeed,
                        QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    QCOMPARE(watch.result(), qMakePair(0, QStringLiteral("Не удалось синхронизоваться")));
    // The sync gives up after exactly 1000 writes. The exact count also shows that no speed change
    // or read request was sent after it.
    QCOMPARE(commandsNamed(parseSimLog(sim.logLinesSince(mark)), "DAP_UartWrite").size(), size_t(1000));
    QVERIFY(!QFileInfo(saved).exists() || QFileInfo(saved).size() == 0);
}

// A read that does not bring the whole range ends with its message and saves nothing: part of
// the range in the file would read as the whole of it. The probe that vanishes after the sync
// and the speed change never raises the answer flag, so the read must not wait for ever; the
// range that runs past the RAM gets its first piece and a refusal of the second.
void UartTasksTest::readThatDoesNotBringTheRangeSavesNothing_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("size");
    QTest::newRow("probe gone") << QStringList{"--fault", "vanish:40"} << "0x20001000"
                                << "1024";
    // The first 128 bytes end at 0x20003F80 + 0x80 = 0x20004000, so the second piece starts just
    // past the RAM.
    QTest::newRow("range past the RAM") << QStringList() << "0x20003F80"
                                        << "256";
}

void UartTasksTest::readThatDoesNotBringTheRangeSavesNothing()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, address);
    QFETCH(QString, size);
    // An empty fault list adds no options, which leaves an ordinary probe for the range row.
    SimProbe sim(toStd(QStringList{"--target", "azurin", "--boot", "uart"} + fault));
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);
    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("read.hex"));
    TaskWatch watch(core);
    core.saveDataToFile(fileUrl(saved), address, size, true, kUartSpeed, QString());
    // A read that waited for ever would fail here when the timeout runs out.
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    // Two texts are expected: the link's message that not all was read, and the task's own closing
    // result.
    QVERIFY2(watch.messageTexts().contains(targettexts::kUartNotAllRead), qPrintable(watch.messageTexts().join('|')));
    QCOMPARE(watch.result(), qMakePair(0, tasktexts::kUartReadIncomplete));
    QVERIFY(!QFileInfo(saved).exists() || QFileInfo(saved).size() == 0);
}

// A UART speed that is not a positive whole number is refused before the task starts, naming
// the speed: no connection, no pieces sent at a rate of 0.
void UartTasksTest::speedsThatAreNoRateAreRefused_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("speed");
    QTest::newRow("program, letters") << "program"
                                      << "abc";
    QTest::newRow("program, zero") << "program"
                                   << "0";
    QTest::newRow("read, negative") << "read"
                                    << "-9600";
    // An empty speed is refused like the others, not replaced by a default.
    QTest::newRow("verify, empty") << "verify"
                                   << "";
}

void UartTasksTest::speedsThatAreNoRateAreRefused()
{
    QFETCH(QString, task);
    QFETCH(QString, speed);
    SimProbe sim({"--target", "azurin", "--boot", "uart"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    LoaderFolder loader(uartLoaderElements());
    loader.selectIn(core);
    QTemporaryDir out;
    const QString image = out.filePath(QStringLiteral("ram.hex"));
    // A loadable image, clear of the first 512 bytes of RAM, so the speed is the only ground for a
    // refusal.
    QVERIFY(writeHexFile(image, 0x20001000, pattern(64, 1)));
    QVERIFY(core.setFirmwareFileName(fileUrl(image)));
    TaskWatch watch(core);
    watch.clear();
    // Any task name other than program or verify means a read.
    if (task == QLatin1String("program"))
        core.programFirmware(true, speed, QString());
    else if (task == QLatin1String("verify"))
        core.verifyData(true, speed, QString());
    else
        core.saveDataToFile(fileUrl(out.filePath(QStringLiteral("read.hex"))), QStringLiteral("0x20001000"),
                            QStringLiteral("16"), true, speed, QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    // Compares the whole list, so a second message would fail too. For the empty speed the quotes
    // in the text stand with nothing between them.
    QCOMPARE(watch.messageTexts(),
             QStringList{"Не удалось начать: скорость UART «" + speed + "» должна быть положительным целым числом"});
    QVERIFY(watch.progressTexts().isEmpty());
    QVERIFY(!core.worker().probeOpen);
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("read.hex"))));
}

// Creates a QCoreApplication without a GUI: the signal spies need its event loop to wait, and
// LoaderFolder needs applicationDirPath().
QTEST_GUILESS_MAIN(UartTasksTest)
#include "tst_uart_tasks.moc"
