// The task loop and the facade on the real Core, driving the FlashIltram loader on the virtual
// iltram chip with the example program (four segments): a task started from the end of the
// previous one, a stop between segments, SWO capture beside the other requests, refused
// preparations that never start the thread, a run that no preparation handed a request, and the
// memory and probe controls of the facade.

#include <QThread>
#include <QtEndian>
#include <functional>
#include <memory>

#include "task_fixture.h"

using namespace taskfixture;

namespace {

const QString kLoader = QStringLiteral("FlashIltram");
const QString kProgrammed = QStringLiteral("ПО успешно загружено");
const QString kVerified = QStringLiteral("Данные совпадают! CRC=0x");
const QString kSizeZero = QStringLiteral("Размер должен быть больше нуля!");
const QString kNoProbe = QStringLiteral("Программатор не найден");
const QString kNoTarget = QStringLiteral("Не удалось подключиться к микроконтроллеру");
const QString kSwoRate = QStringLiteral("1000000");
const QString kCpuClock = QStringLiteral("8000000");
constexpr quint32 kFlashBase = 0x08000000;
constexpr quint32 kTextAddress = kFlashBase + 0x100;  // the example's second segment
constexpr quint32 kErasedWord = 0xFFFFFFFF;
constexpr quint32 kRamWord = 0x20001000;
constexpr int kTaskTimeoutMs = 20000;

QString exampleElf() { return examplePath(QStringLiteral("itm_hello_iltram.elf")); }

// The first word of the example's flash image: its initial stack pointer.
quint32 exampleFirstWord()
{
    QFile bin(examplePath(QStringLiteral("itm_hello_iltram.bin")));
    if (!bin.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = bin.read(4);
    return bytes.size() == 4 ? qFromLittleEndian<quint32>(bytes.constData()) : 0;
}

// The reset pulses in a stretch of the probe's log: nRESET driven low, then released.
size_t resetPulses(const std::vector<std::string>& lines)
{
    constexpr long kResetPin = 0x80;
    size_t pulses = 0;
    bool low = false;
    for (const LoggedCommand& pins : commandsNamed(parseSimLog(lines), "DAP_SWJ_Pins")) {
        if (pins.number("select") != kResetPin)
            continue;
        const bool released = pins.number("output") == kResetPin;
        if (released && low)
            ++pulses;
        low = !released;
    }
    return pulses;
}

bool containsText(const QStringList& texts, const QString& part)
{
    for (const QString& text : texts) {
        if (text.contains(part))
            return true;
    }
    return false;
}

void selectLoader(Core& core)
{
    core.findFlashLoaders(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(VEXLO_LOADERS_DIR));
    core.setFlashLoader(kLoader);
}

}  // namespace

using Start = std::function<void(Core&)>;
Q_DECLARE_METATYPE(Start)

class TaskEdgesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondTaskStartedFromTheEndOfTheFirst();
    void stopBetweenSegments();
    void swoCaptureBesideOtherRequests();
    void controlsRefusedWhileAProgramRuns();
    void connectTwiceConnectsThenDisconnects();
    void memoryAccessBySize();
    void shutdownWhenIdleDoesNothing();
    void readOfSizeZeroIsRefused();
    void runWithoutPreparationFindsNoRequest();
    void failedPreparationNeverStartsTheThread_data();
    void failedPreparationNeverStartsTheThread();

private:
    bool programOnce();
    bool useNewProbe(const QStringList& options);

    std::unique_ptr<SimProbe> sim;
    std::unique_ptr<Core> core;
    QString crc;
};

void TaskEdgesTest::initTestCase()
{
    QVERIFY2(useNewProbe({"--target", "iltram"}), sim->error().c_str());
    QVERIFY(core->availableFlashLoaders().contains(kLoader));
    QSignalSpy crcShown(core.get(), &Core::qmlShowCrc);
    QVERIFY(core->setFirmwareFileName(fileUrl(exampleElf())));
    QCOMPARE(crcShown.size(), 1);
    crc = crcShown.first().at(0).toString();
}

// A new chip behind a new probe, and a new Core for it with the loader chosen and the example
// opened.
bool TaskEdgesTest::useNewProbe(const QStringList& options)
{
    core.reset();
    sim.reset();
    sim = std::make_unique<SimProbe>(toStd(options));
    if (!sim->running())
        return false;
    core = std::make_unique<Core>();
    selectLoader(*core);
    return core->setFirmwareFileName(fileUrl(exampleElf()));
}

void TaskEdgesTest::cleanupTestCase()
{
    core.reset();
    sim.reset();
}

bool TaskEdgesTest::programOnce()
{
    TaskWatch watch(*core);
    core->programFirmware(false, QString(), QString());
    return watch.waitEnd(kTaskTimeoutMs) && watch.result() == qMakePair(100, kProgrammed) && !core->isBusy();
}

void TaskEdgesTest::secondTaskStartedFromTheEndOfTheFirst()
{
    TaskWatch watch(*core);
    QSignalSpy versions(core.get(), &Core::qmlVersionUpdated);
    QSignalSpy cleared(core.get(), &Core::qmlClearProgress);
    QList<bool> busyAtEnd;
    QStringList resultAtEnd;
    const QMetaObject::Connection chain = connect(core.get(), &Core::qmlTaskEnd, this, [&] {
        busyAtEnd << core->isBusy();
        resultAtEnd << watch.result().second;
        if (busyAtEnd.size() == 1)
            core->verifyData(false, QString(), QString());
    });
    core->programFirmware(false, QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 2, kTaskTimeoutMs);
    disconnect(chain);
    QCOMPARE(busyAtEnd, QList<bool>({false, false}));
    QCOMPARE(resultAtEnd, QStringList({kProgrammed, kVerified + crc}));
    QCOMPARE(watch.result().first, 100);
    // An ordinary task ends with the task end alone.
    QVERIFY(versions.isEmpty());
    QVERIFY(cleared.isEmpty());
    QTest::qWait(200);
    QCOMPARE(watch.ended.size(), 2);
    QVERIFY(!core->worker().probeOpen);
}

void TaskEdgesTest::stopBetweenSegments()
{
    QVERIFY(programOnce());
    TaskWatch watch(*core);
    QSignalSpy finished(&core->worker(), &cmsisdap::TaskFinished);
    // Cleared on the worker thread while the first segment is being written.
    const QMetaObject::Connection stop = connect(
        &core->worker(), &cmsisdap::ShowProgress, &core->worker(), [this] { core->worker().tasks().endRun(); },
        Qt::DirectConnection);
    // The chip already holds the image: without the skip the run erases what it writes.
    core->setSkipMatchingBlocks(false);
    core->programFirmware(false, QString(), QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    disconnect(stop);
    core->setSkipMatchingBlocks(true);
    // The spy hears the worker's signal after Core's queued slot has been posted.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(watch.ended.size(), 1);
    QVERIFY(!core->isBusy());
    QVERIFY(!watch.progressTexts().contains(kProgrammed));
    QVERIFY(core->worker().thread()->wait(5000));

    // The first segment is in flash; the block it erased is not written any further.
    if (!core->worker().probeOpen)
        core->connectMpu();
    QVERIFY(core->worker().probeOpen);
    QCOMPARE(quint32(core->readMem(kFlashBase, 32)), exampleFirstWord());
    QCOMPARE(quint32(core->readMem(kTextAddress, 32)), kErasedWord);
    core->connectMpu();
    QVERIFY(!core->worker().probeOpen);

    // The next program runs in full.
    QVERIFY(programOnce());
}

void TaskEdgesTest::swoCaptureBesideOtherRequests()
{
    TaskWatch watch(*core);
    QVERIFY(core->startSwo(kSwoRate, kCpuClock));
    QVERIFY(core->isSwoRun());
    QVERIFY(core->isBusy());

    // A reset is allowed during capture and leaves it running.
    size_t mark = sim->logLines().size();
    core->resetCpu();
    QCOMPARE(resetPulses(sim->logLinesSince(mark)), size_t(1));
    QVERIFY(core->isSwoRun());
    QVERIFY(core->worker().probeOpen);
    mark = sim->logLines().size();
    QTRY_VERIFY_WITH_TIMEOUT(!commandsNamed(parseSimLog(sim->logLinesSince(mark)), "DAP_SWO_Data").empty(), 5000);

    // The program event script runs before the busy check; the task itself is refused, and a
    // verify is refused without a word.
    core->programFirmware(false, QString(), QString());
    QVERIFY(containsText(watch.messageTexts(), QStringLiteral("(program)")));
    watch.messages.clear();
    core->verifyData(false, QString(), QString());
    QTest::qWait(300);
    QVERIFY(watch.messages.isEmpty());
    QVERIFY(watch.ended.isEmpty());
    QVERIFY(watch.progress.isEmpty());
    QVERIFY(core->isSwoRun());

    // The stop ends the run and the thread.
    QVERIFY(!core->startSwo(kSwoRate, kCpuClock));
    QVERIFY(watch.waitEnd(5000));
    QVERIFY(!core->worker().tasks().busy());
    QVERIFY(!core->isSwoRun());
    QVERIFY(core->worker().thread()->isFinished());
    QVERIFY(!core->worker().probeOpen);

    QVERIFY(programOnce());
}

void TaskEdgesTest::controlsRefusedWhileAProgramRuns()
{
    // A paced probe and a program that writes every block: the controls below surely come while
    // the program runs, however fast the machine.
    QVERIFY2(useNewProbe({"--target", "iltram", "--pace-us", kSimPaceUs}), sim->error().c_str());
    core->setSkipMatchingBlocks(false);
    // The pulse that ends an ordinary program.
    size_t mark = sim->logLines().size();
    QVERIFY(programOnce());
    const size_t ownPulses = resetPulses(sim->logLinesSince(mark));
    QVERIFY(ownPulses >= 1);

    TaskWatch watch(*core);
    mark = sim->logLines().size();
    core->programFirmware(false, QString(), QString());
    QVERIFY(core->isBusy());
    core->connectMpu();
    core->resetCpu();
    core->verifyData(false, QString(), QString());
    QVERIFY(watch.waitEnd(kTaskTimeoutMs));
    QTest::qWait(200);
    QCOMPARE(watch.ended.size(), 1);
    QCOMPARE(watch.result(), qMakePair(100, kProgrammed));
    QCOMPARE(resetPulses(sim->logLinesSince(mark)), ownPulses);
    QVERIFY(!core->worker().probeOpen);
    QVERIFY2(useNewProbe({"--target", "iltram"}), sim->error().c_str());
}

void TaskEdgesTest::connectTwiceConnectsThenDisconnects()
{
    QVERIFY(!core->worker().probeOpen);
    core->connectMpu();
    QVERIFY(core->worker().probeOpen);
    QVERIFY(core->isConnected());
    core->connectMpu();
    QVERIFY(!core->worker().probeOpen);
    QVERIFY(!core->isBusy());
}

void TaskEdgesTest::memoryAccessBySize()
{
    core->connectMpu();
    QVERIFY(core->isConnected());
    core->writeMem(kRamWord, 0x11223344, 32);
    QCOMPARE(core->readMem(kRamWord, 32), quint64(0x11223344));

    // A size that is not 8, 16, 32 or 64 reads 0 and writes nothing, not even to the probe.
    const size_t mark = sim->logLines().size();
    QCOMPARE(core->readMem(kRamWord, 24), quint64(0));
    core->writeMem(kRamWord, 0xAABBCCDD, 24);
    QVERIFY(sim->logLinesSince(mark).empty());
    QCOMPARE(core->readMem(kRamWord, 32), quint64(0x11223344));

    // Eight bits change the byte at the address alone.
    core->writeMem(kRamWord + 1, 0xA5, 8);
    QCOMPARE(core->readMem(kRamWord, 32), quint64(0x1122A544));
    QCOMPARE(core->readMem(kRamWord + 1, 8), quint64(0xA5));
    core->writeMem(kRamWord + 3, 0x5A, 8);
    QCOMPARE(core->readMem(kRamWord, 32), quint64(0x5A22A544));

    core->connectMpu();
    QVERIFY(!core->worker().probeOpen);
    // A closed probe reads 0.
    QCOMPARE(core->readMem(kRamWord, 32), quint64(0));
}

void TaskEdgesTest::shutdownWhenIdleDoesNothing()
{
    QVERIFY(!core->worker().probeOpen);
    TaskWatch watch(*core);
    const size_t mark = sim->logLines().size();
    core->shutdown();
    QTest::qWait(100);
    QVERIFY(sim->logLinesSince(mark).empty());
    QVERIFY(watch.ended.isEmpty());
    QVERIFY(watch.messages.isEmpty());
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
    // The Core stays usable.
    QVERIFY(programOnce());
}

void TaskEdgesTest::readOfSizeZeroIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("never.hex"));
    TaskWatch watch(*core);
    core->saveDataToFile(fileUrl(path), QStringLiteral("0x20000000"), QStringLiteral("0"), false, QString(), QString());
    // Ended at once, on this thread, before any event is handled.
    QCOMPARE(watch.ended.size(), 1);
    QVERIFY(!watch.messageTexts().isEmpty());
    QCOMPARE(watch.messageTexts().last(), kSizeZero);
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
    QVERIFY(!QFile::exists(path));
}

void TaskEdgesTest::failedPreparationNeverStartsTheThread_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QString>("message");
    const Start program = [](Core& c) { c.programFirmware(false, QString(), QString()); };
    const Start erase = [](Core& c) { c.eraseFlash(false, QString(), QString()); };
    const Start verify = [](Core& c) { c.verifyData(false, QString(), QString()); };
    const Start read = [](Core& c) {
        c.saveDataToFile(fileUrl(QDir::temp().filePath(QStringLiteral("vexlo-never-read.hex"))),
                         QStringLiteral("0x08000000"), QStringLiteral("16"), false, QString(), QString());
    };
    QTest::newRow("program, no probe") << QStringLiteral("no-probe") << program << kNoProbe;
    QTest::newRow("verify, no probe") << QStringLiteral("no-probe") << verify << kNoProbe;
    QTest::newRow("program, no target") << QStringLiteral("no-target") << program << kNoTarget;
    QTest::newRow("erase, no target") << QStringLiteral("no-target") << erase << kNoTarget;
    QTest::newRow("read, no target") << QStringLiteral("no-target") << read << kNoTarget;
}

void TaskEdgesTest::failedPreparationNeverStartsTheThread()
{
    QFETCH(QString, fault);
    QFETCH(Start, start);
    QFETCH(QString, message);
    QVERIFY2(useNewProbe({"--target", "iltram", "--fault", fault}), sim->error().c_str());
    TaskWatch watch(*core);
    QSignalSpy started(core->worker().thread(), &QThread::started);
    start(*core);
    // The end comes from the entry point itself, before any event is handled.
    QCOMPARE(watch.ended.size(), 1);
    QVERIFY2(containsText(watch.messageTexts(), message), qPrintable(watch.messageTexts().join('|')));
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
    QTest::qWait(200);
    QVERIFY(started.isEmpty());
    QVERIFY(!core->worker().thread()->isRunning());
    QCOMPARE(watch.ended.size(), 1);
    QVERIFY(watch.progress.isEmpty());
}

// A run has only the request its preparation handed over: once a verify has run, a run of the
// same kind started again without a preparation finds no request and ends at once, reporting no
// result and sending nothing (it must not verify an image that is no longer open).
void TaskEdgesTest::runWithoutPreparationFindsNoRequest()
{
    QVERIFY(programOnce());
    TaskWatch verified(*core);
    core->verifyData(false, QString(), QString());
    QVERIFY(verified.waitEnd(kTaskTimeoutMs));
    QCOMPARE(verified.result(), qMakePair(100, kVerified + crc));
    QVERIFY(core->worker().thread()->wait(5000));

    TaskWatch watch(*core);
    const size_t mark = sim->logLines().size();
    core->worker().tasks().start(TaskVerify);
    core->worker().Worker();
    QCOMPARE(watch.ended.size(), 1);
    QVERIFY(watch.progress.isEmpty());
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
    QVERIFY(sim->logLinesSince(mark).empty());
}

QTEST_GUILESS_MAIN(TaskEdgesTest)
#include "tst_task_edges.moc"
