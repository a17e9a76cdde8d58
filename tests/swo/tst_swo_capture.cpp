// SWO capture on the real Core against the virtual probe, with the RAM example printing its
// numbered lines through ITM: several rates, stop and restart, the refusals, and a task
// refused while the capture runs.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "target/target_texts.h"
#include "task_fixture.h"
#include "tasks/task_texts.h"

using namespace taskfixture;

namespace {

const QString kCpuClock = QStringLiteral("8000000");  // the model's core clock
const QString kNoSwo = QStringLiteral("В режиме JTAG вывод SWO недоступен");
constexpr int kCaptureTimeoutMs = 20000;

// Waits until the capture holds at least lines complete lines after the first line break.
QStringList captureLines(QSignalSpy& swo, int lines)
{
    QString text;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The spy keeps each piece since it was made or last cleared, so the text is rebuilt from
        // all of them on each round.
        text.clear();
        for (const QList<QVariant>& piece : swo)
            text += piece.at(0).toString();
        // Three wanted lines need five parts, that is four line breaks; parts 1 to 3 are then
        // whole.
        QStringList all = text.split(QLatin1Char('\n'));
        // The first piece may start inside a line, the last one end inside one.
        if (all.size() >= lines + 2)
            return all.mid(1, lines);
        // On a timeout the cut parts are returned as well. A capture with no text gives one empty
        // string, which expectNumberedLines rejects.
        if (clock.elapsed() > kCaptureTimeoutMs)
            return all;
        swo.wait(500);
    }
}

// Every line is the example's, and the numbers run on without a gap.
void expectNumberedLines(const QStringList& lines)
{
    static const QRegularExpression line(QStringLiteral("^Hello from RAM #(\\d+)$"));
    // No number is negative, so -1 marks the first line, which may carry any number. After that
    // the count wraps at 256: 255 is followed by 0.
    int previous = -1;
    for (const QString& text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const int number = match.captured(1).toInt();
        if (previous >= 0)
            QCOMPARE(number, (previous + 1) % 256);
        previous = number;
    }
}

}  // namespace

class SwoCaptureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textAtSeveralRates_data();
    void textAtSeveralRates();
    void refusedOverJtag();
    void refusedRatesSayWhy_data();
    void refusedRatesSayWhy();
    void taskRefusedWhileCapturing();
    void refusedByAProbeWithoutSwo();
    void refusedOnACoreWithoutTraceUnits();
    void refusedWhenASettingIsNotTaken_data();
    void refusedWhenASettingIsNotTaken();
    void traceReadNotAnsweredEndsTheCapture();
    void capturedTextIsSavedAsUtf8WithCrLf();

private:
    bool stopCapture();
    void restartWith(const QStringList& simOptions);

    // Declared before core, so that it is destroyed after it.
    std::unique_ptr<SimProbe> sim;
    std::unique_ptr<Core> core;
    std::unique_ptr<LoaderFolder> loader;
};

void SwoCaptureTest::initTestCase()
{
    // The probe comes before the Core because its constructor sets VEXLO_SIM_SOCKET for the
    // process.
    sim = std::make_unique<SimProbe>(toStd({"--target", "azurin", "--boot", "uart"}));
    QVERIFY2(sim->running(), sim->error().c_str());
    core = std::make_unique<Core>();
    loader = std::make_unique<LoaderFolder>(uartLoaderElements());
    loader->selectIn(*core);
    // The capture tests do not start the example again; they count on it still printing.
    QVERIFY(startRamHello(*core));
}

void SwoCaptureTest::cleanupTestCase()
{
    core.reset();
    sim.reset();
}

bool SwoCaptureTest::stopCapture()
{
    // The spy exists before the call, because the end may be signalled during it; the wait below
    // is only for an end that comes later.
    QSignalSpy ended(core.get(), &Core::qmlTaskEnd);
    // startSwo is a toggle: during a capture it ends it and returns false, whatever rate is
    // passed. A true here would mean that a new capture had begun.
    if (core->startSwo(QStringLiteral("1000000"), kCpuClock))
        return false;
    if (ended.isEmpty())
        ended.wait(5000);
    return !ended.isEmpty() && !core->isSwoRun() && !core->isBusy() && !core->worker().probeOpen;
}

void SwoCaptureTest::textAtSeveralRates_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<long>("probeRate");
    QTest::newRow("1 MHz, prescaler 8") << QStringLiteral("1000000") << 1000000L;
    QTest::newRow("2 MHz, prescaler 4") << QStringLiteral("2000000") << 2000000L;
    // No prescaler gives 3 MHz from 8 MHz: the pin runs at 4 MHz and the probe is set to it.
    QTest::newRow("3 MHz asked, 4 MHz set") << QStringLiteral("3000000") << 4000000L;
}

void SwoCaptureTest::textAtSeveralRates()
{
    QFETCH(QString, rate);
    QFETCH(long, probeRate);
    QSignalSpy swo(core.get(), &Core::qmlAddSwoData);
    // The daemon and its log serve all the rows, so the mark keeps the baud rate commands of
    // earlier rows out of the count.
    const size_t mark = sim->logLines().size();
    QVERIFY(core->startSwo(rate, kCpuClock));
    QVERIFY(core->isSwoRun());
    QVERIFY(core->isBusy());
    expectNumberedLines(captureLines(swo, 3));
    const auto baudrates = commandsNamed(parseSimLog(sim->logLinesSince(mark)), "DAP_SWO_Baudrate");
    QCOMPARE(baudrates.size(), size_t(1));
    QCOMPARE(baudrates.front().number("baud"), probeRate);
    QVERIFY(stopCapture());
}

void SwoCaptureTest::refusedOverJtag()
{
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    core->configureInterface(1, 1000000);
    QVERIFY(!core->startSwo(QStringLiteral("1000000"), kCpuClock));
    // Set back to SWD before any check, since a failing check leaves the function and the later
    // tests use the same Core.
    core->configureInterface(0, 1000000);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), kNoSwo);
    QVERIFY(!core->isSwoRun());
    QVERIFY(!core->worker().probeOpen);
}

// Numbers no prescaler can serve are refused with the reason, before the probe is opened (so
// no connection message makes the capture look started).
void SwoCaptureTest::refusedRatesSayWhy_data()
{
    // Rate and clock are text, as startSwo takes them, so that a row can hold something that is no
    // number.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("message");
    QTest::newRow("rate not a number") << "abc" << kCpuClock
                                       << "Не удалось запустить SWO: скорость SWO «abc» не является целым числом";
    QTest::newRow("clock not a number") << "1000000"
                                        << "8 MHz"
                                        << "Не удалось запустить SWO: частота ядра «8 MHz» не является целым числом";
    QTest::newRow("zero rate") << "0" << kCpuClock << "Не удалось запустить SWO: скорость SWO должна быть больше нуля";
    // One hertz above the clock is the nearest rate that has to be refused.
    QTest::newRow("rate above the clock")
        << "8000001" << kCpuClock << "Не удалось запустить SWO: скорость SWO 8000001 Гц выше частоты ядра 8000000 Гц";
}

void SwoCaptureTest::refusedRatesSayWhy()
{
    QFETCH(QString, rate);
    QFETCH(QString, clock);
    QFETCH(QString, message);
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    QVERIFY(!core->startSwo(rate, clock));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), message);
    QVERIFY(!core->isSwoRun());
    QVERIFY(!core->worker().probeOpen);
}

void SwoCaptureTest::taskRefusedWhileCapturing()
{
    QSignalSpy swo(core.get(), &Core::qmlAddSwoData);
    QVERIFY(core->startSwo(QStringLiteral("1000000"), kCpuClock));
    // Waits for one whole line so that the task is tried on a capture that delivers; the line
    // itself is not checked.
    captureLines(swo, 1);
    TaskWatch watch(*core);
    core->programFirmware(false, QString(), QString());
    // A refusal sends no signal to wait for, so a wrongly started task gets 300 ms to show itself.
    QTest::qWait(300);
    QVERIFY(watch.ended.isEmpty());
    QVERIFY(watch.progress.isEmpty());
    QVERIFY(core->isSwoRun());
    // The capture goes on after the refused task.
    swo.clear();
    // The spy was just cleared, so lines received before the refused task cannot satisfy this
    // check.
    expectNumberedLines(captureLines(swo, 2));
    QVERIFY(stopCapture());
}

void SwoCaptureTest::refusedByAProbeWithoutSwo()
{
    core.reset();
    // The old probe must be gone before the new one is made. With a plain assignment the new one
    // would set VEXLO_SIM_SOCKET first and the old one's destructor would then unset it.
    sim.reset();
    sim = std::make_unique<SimProbe>(toStd({"--target", "azurin", "--no-swo"}));
    QVERIFY2(sim->running(), sim->error().c_str());
    core = std::make_unique<Core>();
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    QVERIFY(!core->startSwo(QStringLiteral("1000000"), kCpuClock));
    QVERIFY(messages.size() >= 1);
    // Only the last message is compared, because opening and connecting may show others before the
    // refusal.
    QCOMPARE(messages.last().at(0).toString(), kNoSwo);
    QVERIFY(!core->isSwoRun());
    QVERIFY(!core->worker().probeOpen);
}

void SwoCaptureTest::refusedOnACoreWithoutTraceUnits()
{
    core.reset();
    // Emptied first for the same reason as in refusedByAProbeWithoutSwo: the destructor unsets the
    // variable that the next constructor sets.
    sim.reset();
    sim = std::make_unique<SimProbe>(toStd({"--target", "dunmar"}));  // Cortex-M0: no ITM, no TPIU
    QVERIFY2(sim->running(), sim->error().c_str());
    core = std::make_unique<Core>();
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    QVERIFY(!core->startSwo(QStringLiteral("1000000"), kCpuClock));
    QVERIFY(messages.size() >= 1);
    QVERIFY(messages.last().at(0).toString().contains(QStringLiteral("SWO недоступен")));
    QVERIFY(!core->isSwoRun());
    // A refusal after the probe was opened must undo everything: no capture, no task kept as busy,
    // and the probe closed.
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
}

void SwoCaptureTest::restartWith(const QStringList& simOptions)
{
    core.reset();
    sim.reset();
    sim = std::make_unique<SimProbe>(toStd(simOptions));
    QVERIFY2(sim->running(), sim->error().c_str());
    core = std::make_unique<Core>();
}

// A trace unit or a probe command that does not take its setting would leave a capture that
// looks started and shows nothing: the start is refused with the reason.
void SwoCaptureTest::refusedWhenASettingIsNotTaken_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("ITM on a bus that faults") << QStringList{"fault:0xE0000000-0xE0000FFF"};
    QTest::newRow("probe without the UART mode") << QStringList{"unknown:0x18"};
    QTest::newRow("probe that sets no rate") << QStringList{"unknown:0x19"};
    QTest::newRow("probe that does not start") << QStringList{"unknown:0x1A"};
}

void SwoCaptureTest::refusedWhenASettingIsNotTaken()
{
    QFETCH(QStringList, fault);
    restartWith(QStringList{"--target", "azurin", "--fault"} + fault);
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    QVERIFY(!core->startSwo(QStringLiteral("1000000"), kCpuClock));
    QVERIFY(messages.size() >= 1);
    QCOMPARE(messages.last().at(0).toString(), targettexts::kSwoSetupFailed);
    QCOMPARE(core->captureRefusal().text, targettexts::kSwoSetupFailed);
    QVERIFY(!core->isSwoRun());
    QVERIFY(!core->isBusy());
    QVERIFY(!core->worker().probeOpen);
}

// A probe that answers everything but the trace read would be polled for ever with nothing
// read: the capture ends as failed, and says why.
void SwoCaptureTest::traceReadNotAnsweredEndsTheCapture()
{
    restartWith({"--target", "azurin", "--fault", "unknown:0x1C"});
    TaskOutcome outcome;
    connect(core.get(), &Core::taskEnded, this, [&outcome](const TaskOutcome& ended) { outcome = ended; });
    TaskWatch watch(*core);
    QVERIFY(core->startSwo(QStringLiteral("1000000"), kCpuClock));
    QVERIFY(watch.waitEnd(5000));
    QCOMPARE(outcome.result, TaskResult::Failure);
    QCOMPARE(outcome.text, tasktexts::kSwoReadFailed);
    QVERIFY(watch.messageTexts().contains(tasktexts::kSwoReadFailed));
    QTRY_VERIFY(!core->isSwoRun());
    QVERIFY(!core->worker().probeOpen);
}

void SwoCaptureTest::capturedTextIsSavedAsUtf8WithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("swo.txt"));
    // Line ends become CR LF; one the target sent as CR LF stays a single line end.
    const QString text = QStringLiteral("Hello from RAM #1\nПривет №2\r\nend\n");
    core->saveSwoDataToFile(fileUrl(path), text);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QStringLiteral("Hello from RAM #1\r\nПривет №2\r\nend\r\n").toUtf8());
    // A file that cannot be written is passed over without a word.
    QSignalSpy messages(core.get(), &Core::qmlShowMessage);
    core->saveSwoDataToFile(fileUrl(dir.filePath(QStringLiteral("missing/swo.txt"))), text);
    QVERIFY(messages.isEmpty());
}

// The application object made here gives the spies' wait() and qWait() their event loop; no
// display is needed.
QTEST_GUILESS_MAIN(SwoCaptureTest)
#include "tst_swo_capture.moc"
