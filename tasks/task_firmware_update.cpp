// The probe firmware update task: the image goes to the probe's boot loader in chunks.

#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_firmware.h"
#include "target/probe_session.h"
#include "target/probe_version.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

namespace {
constexpr unsigned long kBootLoaderStartMs = 1500;
constexpr unsigned long kProbeRebootMs = 5500;
constexpr unsigned long kStopCheckMs = 50;
}

bool TaskFlows::taskFirmwareUpdateTurn(RunState& run)
{
    report.progress(0, QStringLiteral("Обновление ПО программатора"));
    run.firmwareImage.setFileName(probeFirmware.updateImage());
    if (!run.firmwareImage.open(QIODevice::ReadOnly)) {
        probeSession.release();
        return false;
    }
    const QByteArray bytes = run.firmwareImage.readAll();
    run.firmwareImage.close();
    const bool accepted = sendFirmware(bytes);
    // The image is all sent: the bar is full while the probe restarts, and says so.
    if (accepted)
        report.progress(100, tasktexts::kProbeRestarting);
    // The task lasts until the probe is back with its new firmware: until then no other
    // task may reach for it. A probe that does not come back has not shown that it runs the image.
    const bool back = restartProbe();
    const bool updated = accepted && back;
    QString result = QStringLiteral("Ошибка при обновлении ПО программатора");
    if (accepted)
        result = back ? QStringLiteral("Обновление ПО программатора завершено успешно") : tasktexts::kProbeNotBack;
    report.progress(updated ? 100 : 0, result);
    run.end(updated ? TaskResult::Success : TaskResult::Failure, result);
    return false;
}

// The probe re-enumerates as its boot loader between the start command and the data.
bool TaskFlows::sendFirmware(const QByteArray& bytes)
{
    const bool started = probeFirmware.startUpdate(bytes);
    probeSession.release();
    if (!started)
        return false;
    QThread::msleep(kBootLoaderStartMs);
    if (!probeSession.open())
        return false;
    return probeFirmware.sendImage(bytes, report);
}

bool TaskFlows::sleepWhileRunning(unsigned long ms)
{
    for (unsigned long slept = 0; slept < ms && runFlag; slept += kStopCheckMs)
        QThread::msleep(qMin(kStopCheckMs, ms - slept));
    return runFlag;
}

// Runs on the worker thread as the last step of the update task, so the window goes on
// answering while the probe reboots; a stop request ends the wait with the probe closed (the
// user gave up waiting: that is not the probe's failure). False when the probe did not come back.
bool TaskFlows::restartProbe()
{
    probeSession.close();
    if (!sleepWhileRunning(kProbeRebootMs))
        return true;
    if (!probeSession.open())
        return false;
    // The probe now runs the image just sent: its need for an update is that image's.
    needUpdate = ProbeVersion(probeFirmware.readVersion()).needsUpdate();
    return true;
}
