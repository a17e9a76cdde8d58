#include "tasks/task_firmware_update.h"

#include <QFile>
#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_firmware.h"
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
        link.close();
        context.probeOpen = false;
        return false;
    }
    const QByteArray bytes = image.readAll();
    image.close();
    const bool accepted = sendFirmware(bytes);
    // The image is all sent: the bar is full while the probe restarts, and says so.
    if (accepted)
        report.progress(100, tasktexts::kProbeRestarting);
    // The task lasts until the probe is back with its new firmware: until then no other
    // task may reach for it.
    restartProbe();
    const QString result = accepted ? tasktexts::kProbeUpdated : tasktexts::kProbeUpdateFailed;
    report.progress(accepted ? 100 : 0, result);
    end(accepted ? TaskResult::Success : TaskResult::Failure, result);
    return false;
}

// The probe re-enumerates as its boot loader between the start command and the data.
bool ProbeUpdateFlow::sendFirmware(const QByteArray& bytes)
{
    probeFirmware.startUpdate(bytes);
    link.close();
    context.probeOpen = false;
    QThread::msleep(kBootLoaderStartMs);
    context.hooks.openProbe();
    return probeFirmware.sendImage(bytes, report);
}

// Runs on the worker thread as the last step of the update task, so the window goes on
// answering while the probe reboots; a stop request ends the wait with the probe closed.
void ProbeUpdateFlow::restartProbe()
{
    context.hooks.closeProbe();
    if (!context.sleepWhileRunning(kProbeRebootMs))
        return;
    if (!context.hooks.openProbe())
        return;
    // The probe now runs the image just sent: its need for an update is that image's.
    context.needUpdate = ProbeVersion(probeFirmware.readVersion()).needsUpdate();
}
