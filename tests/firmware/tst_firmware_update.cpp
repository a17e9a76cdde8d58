// The probe firmware update on the real Core against the virtual probe: the version queries
// before and after, stable to beta and back, an outdated probe, and a corrupted image.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "target/probe_firmware_update.h"
#include "tasks/task_texts.h"
#include "task_fixture.h"

using namespace taskfixture;

namespace {

constexpr int kUpdateTimeoutMs = 30000;
constexpr qint64 kNoFreezeMs = 1000;
const QString kUpdated = QStringLiteral("Обновление ПО программатора завершено успешно");
const QString kFailed = QStringLiteral("Ошибка при обновлении ПО программатора");

struct VersionSeen
{
    QString text;
    bool v2, stable, needUpdate;
};

VersionSeen seen(Core& core)
{
    return {core.getProgrammerVersion(), core.isV2Available(), core.isStableAvailable(), core.isNeedFirmwareUpdate()};
}

// Runs one update to its end; the version the window is told afterwards.
QString update(Core& core, const QString& resource, TaskWatch& watch)
{
    QSignalSpy version(&core, &Core::qmlVersionUpdated);
    core.updateFirmware(resource);
    if (!watch.waitEnd(kUpdateTimeoutMs) || version.isEmpty())
        return QStringLiteral("no end");
    return version.last().at(0).toString();
}

// What the window is told of a probe that is gone: no version and no update hints.
bool showsNoProbe(Core& core)
{
    return core.getProgrammerVersion() == QStringLiteral("Not connected") && !core.isV2Available() &&
           !core.isStableAvailable() && !core.isDebuggerPresent();
}

}  // namespace

class FirmwareUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void stableToBetaAndBack();
    void outdatedProbeNeedsNoUpdateAfterIt();
    void corruptedImageIsRefused();
    void noProbeNoUpdate();
    void probeLostDuringUpdateIsNotConnected();
    void probeThatDoesNotComeBackFailsTheUpdate();
    void probeUnpluggedDuringCaptureIsNotConnected();
    void windowAnswersWhileTheProbeRestarts();
};

void FirmwareUpdateTest::stableToBetaAndBack()
{
    SimProbe sim({"--firmware-version", "103"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    VersionSeen before = seen(core);
    QCOMPARE(before.text, QStringLiteral("1.0.3 (STABLE)"));
    QVERIFY(before.v2 && !before.stable && !before.needUpdate);

    TaskWatch watch(core);
    const size_t mark = sim.logLines().size();
    QCOMPARE(update(core, probefw::kBetaResource, watch), QStringLiteral("2.0.0 (BETA)"));
    QCOMPARE(watch.result(), qMakePair(100, kUpdated));
    QCOMPARE(watch.progressTexts().first(), QStringLiteral("Обновление ПО программатора"));
    VersionSeen beta = seen(core);
    QVERIFY(!beta.v2 && beta.stable && !beta.needUpdate);
    QVERIFY(!core.isBusy());
    // The start, then the image in chunks of packet size - 4 = 60 bytes.
    QFile betaImage(probefw::kBetaResource);
    QVERIFY(betaImage.open(QIODevice::ReadOnly));
    const auto commands = commandsNamed(parseSimLog(sim.logLinesSince(mark)), "DAP_FirmwareUpdate");
    QCOMPARE(commands.size(), size_t(1 + (betaImage.size() + 59) / 60));
    QCOMPARE(commands.front().number("sub"), 1L);
    QCOMPARE(commands.back().number("sub"), 2L);

    watch.clear();
    QCOMPARE(update(core, probefw::kStableResource, watch), QStringLiteral("1.0.3 (STABLE)"));
    QCOMPARE(watch.result(), qMakePair(100, kUpdated));
    QSignalSpy told(&core, &Core::qmlVersionUpdated);
    QSignalSpy cleared(&core, &Core::qmlClearProgress);
    QCOMPARE(core.refreshProgrammerVersion(), QStringLiteral("1.0.3 (STABLE)"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().at(0).toString(), QStringLiteral("1.0.3 (STABLE)"));
    QCOMPARE(cleared.size(), 1);
    QVERIFY(core.isV2Available() && !core.isStableAvailable());
}

void FirmwareUpdateTest::outdatedProbeNeedsNoUpdateAfterIt()
{
    SimProbe sim({"--firmware-version", "57"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    VersionSeen before = seen(core);
    QCOMPARE(before.text, QStringLiteral("0.5.7 (STABLE)"));
    QVERIFY(before.needUpdate && !before.v2 && !before.stable);
    TaskWatch watch(core);
    QCOMPARE(update(core, probefw::kStableResource, watch), QStringLiteral("1.0.3 (STABLE)"));
    // The window asks again right after the update: the probe no longer needs one.
    QVERIFY(!core.isNeedFirmwareUpdate());
}

void FirmwareUpdateTest::corruptedImageIsRefused()
{
    SimProbe sim({"--firmware-version", "103"});
    QVERIFY2(sim.running(), sim.error().c_str());
    QFile stable(probefw::kStableResource);
    QVERIFY(stable.open(QIODevice::ReadOnly));
    QByteArray image = stable.readAll();
    QVERIFY(image.size() > 64);
    image[0] = 'X';  // the header no longer names this probe's firmware
    QTemporaryDir dir;
    QFile corrupted(dir.filePath(QStringLiteral("corrupted.bin")));
    QVERIFY(corrupted.open(QIODevice::WriteOnly));
    corrupted.write(image);
    corrupted.close();

    Core core;
    TaskWatch watch(core);
    const QString after = update(core, corrupted.fileName(), watch);
    QCOMPARE(watch.result(), qMakePair(0, kFailed));
    QVERIFY(!watch.progressTexts().contains(kUpdated));
    // The probe's boot loader refused the image and waits for a good one.
    QCOMPARE(after, QStringLiteral("BOOT"));
    QVERIFY(core.isNeedFirmwareUpdate());
    QVERIFY(!core.isV2Available() && !core.isStableAvailable());
}

void FirmwareUpdateTest::noProbeNoUpdate()
{
    Core core;
    QSignalSpy version(&core, &Core::qmlVersionUpdated);
    TaskWatch watch(core);
    core.updateFirmware(probefw::kStableResource);
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.first().at(0).toString(), QStringLiteral("Not connected"));
    QVERIFY(watch.messageTexts().contains(QStringLiteral("Программатор не найден")));
    QVERIFY(!core.isBusy());
    QVERIFY(!core.isV2Available() && !core.isStableAvailable() && !core.isNeedFirmwareUpdate());
}

// The probe leaves the bus in the middle of the image and never comes back: the version box must
// not go on offering updates for the firmware it had.
void FirmwareUpdateTest::probeLostDuringUpdateIsNotConnected()
{
    SimProbe sim({"--firmware-version", "103", "--fault", "vanish:40"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    QCOMPARE(core.getProgrammerVersion(), QStringLiteral("1.0.3 (STABLE)"));
    TaskWatch watch(core);
    QCOMPARE(update(core, probefw::kBetaResource, watch), QStringLiteral("Not connected"));
    QCOMPARE(watch.result(), qMakePair(0, kFailed));
    QVERIFY(showsNoProbe(core));
}

// The whole image is taken, then the probe leaves the bus for good instead of restarting: no
// probe has shown that it runs the new firmware, so the update has not succeeded.
void FirmwareUpdateTest::probeThatDoesNotComeBackFailsTheUpdate()
{
    long lastChunk = 0;
    {
        SimProbe counting({"--firmware-version", "103"});
        QVERIFY2(counting.running(), counting.error().c_str());
        Core core;
        TaskWatch watch(core);
        QCOMPARE(update(core, probefw::kBetaResource, watch), QStringLiteral("2.0.0 (BETA)"));
        lastChunk = commandsNamed(parseSimLog(counting.logLines()), "DAP_FirmwareUpdate").back().exchange();
    }
    QVERIFY(lastChunk > 0);
    SimProbe sim({"--firmware-version", "103", "--fault", "vanish:" + std::to_string(lastChunk)});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    TaskWatch watch(core);
    QCOMPARE(update(core, probefw::kBetaResource, watch), QStringLiteral("Not connected"));
    QVERIFY(watch.progressTexts().contains(tasktexts::kProbeRestarting));
    QCOMPARE(watch.result(), qMakePair(0, tasktexts::kProbeNotBack));
    QVERIFY(!watch.progressTexts().contains(kUpdated));
    QVERIFY(showsNoProbe(core));
}

// A probe unplugged while a capture runs ends the capture, said as such, and is found gone
// without a refresh.
void FirmwareUpdateTest::probeUnpluggedDuringCaptureIsNotConnected()
{
    SimProbe sim({"--target", "azurin", "--fault", "vanish:120"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    QCOMPARE(core.getProgrammerVersion(), QStringLiteral("1.0.3 (STABLE)"));
    QSignalSpy version(&core, &Core::qmlVersionUpdated);
    TaskWatch watch(core);
    QVERIFY(core.startSwo(QStringLiteral("1000000"), QStringLiteral("8000000")));
    // The capture polls past the 120th exchange: the probe is gone and the capture ends.
    QVERIFY(watch.waitEnd(kUpdateTimeoutMs));
    QVERIFY(!core.isSwoRun());
    QVERIFY(watch.messageTexts().contains(tasktexts::kProbeLost));
    QVERIFY(!version.isEmpty());
    QCOMPARE(version.last().at(0).toString(), QStringLiteral("Not connected"));
    QVERIFY(showsNoProbe(core));
}

// The probe's reboot after an update is waited for on the worker thread: the main thread's
// event loop keeps turning, and the task (busy) lasts until the probe is back.
void FirmwareUpdateTest::windowAnswersWhileTheProbeRestarts()
{
    SimProbe sim({"--firmware-version", "103"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    TaskWatch watch(core);
    QSignalSpy started(&core, &Core::qmlTaskStart);
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });
    core.updateFirmware(probefw::kBetaResource);
    QCOMPARE(started.size(), 1);
    QVERIFY(core.isBusy());
    sinceTick.start();
    tick.start();
    QVERIFY(watch.waitEnd(kUpdateTimeoutMs));
    tick.stop();
    // Far below the probe's reboot, which the main thread once slept through; the window's
    // latency itself is measured by the window test.
    QVERIFY2(longestGapMs < kNoFreezeMs, QByteArray::number(longestGapMs));
    QCOMPARE(watch.result(), qMakePair(100, kUpdated));
    QCOMPARE(core.getProgrammerVersion(), QStringLiteral("2.0.0 (BETA)"));
}

QTEST_GUILESS_MAIN(FirmwareUpdateTest)
#include "tst_firmware_update.moc"
