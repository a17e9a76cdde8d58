#include "tasks/task_firmware_update.h"

#include <QFile>
#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_firmware.h"
#include "target/probe_session.h"
#include "target/probe_version.h"
#include "tasks/task_context.h"
#include "tasks/task_texts.h"

namespace {
constexpr unsigned long kBootLoaderStartMs = 1500;
constexpr unsigned long kProbeRebootMs = 5500;
}

bool ProbeUpdateFlow::turn()
{
    report.progress(0, tasktexts::kUpdatingProbe);
    QFile image(probeFirmware.updateImage());
    if (!image.open(QIODevice::ReadOnly)) {
        probeSession.release();
        return false;
    }
    const QByteArray bytes = image.readAll();
    image.close();
    const bool accepted = sendFirmware(bytes);
    // The image is all sent: the bar is full while the probe restarts, and says so.
    if (accepted)
        report.progress(100, tasktexts::kProbeRestarting);
    // The task lasts until the probe is back with its new firmware: until then no other
    // task may reach for it. A probe that does not come back has not shown that it runs the image.
    const bool back = restartProbe();
    const bool updated = accepted && back;
    QString result = tasktexts::kProbeUpdateFailed;
    if (accepted)
        result = back ? tasktexts::kProbeUpdated : tasktexts::kProbeNotBack;
    report.progress(updated ? 100 : 0, result);
    end(updated ? TaskResult::Success : TaskResult::Failure, result);
    return false;
}

// The probe re-enumerates as its boot loader between the start command and the data.
bool ProbeUpdateFlow::sendFirmware(const QByteArray& bytes)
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

// Runs on the worker thread as the last step of the update task, so the window goes on
// answering while the probe reboots; a stop request ends the wait with the probe closed (the
// user gave up waiting: that is not the probe's failure). False when the probe did not come back.
bool ProbeUpdateFlow::restartProbe()
{
    probeSession.close();
    if (!context.sleepWhileRunning(kProbeRebootMs))
        return true;
    if (!probeSession.open())
        return false;
    // The probe now runs the image just sent: its need for an update is that image's.
    context.needUpdate = ProbeVersion(probeFirmware.readVersion()).needsUpdate();
    return true;
}
