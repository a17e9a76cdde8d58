// The probe's firmware version: read at construction, by every presence check and after an
// update restarted the probe.

#include <QThread>

#include "core/debug_line.h"
#include "target/probe_version.h"
#include "tasks/cmsisdap.h"

namespace {
constexpr unsigned long kProbeRebootMs = 5500;
constexpr unsigned long kStopCheckMs = 50;
}

void cmsisdap::_readProbeVersion()
{
    const ProbeVersion version(probeFirmware.readVersion());
    debugLine(QStringLiteral("Firmware version : %1").arg(version.number()));
    needUpdate = version.needsUpdate();
    if (needUpdate)
        debugLine(QStringLiteral("Firmware need to update"));
}

bool cmsisdap::_probePresent()
{
    if (probeOpen || targetConnected) {
        const QString text = DAP_GetFirmwareVersion();
        if (!text.isEmpty()) {
            probeFirmware.setVersion(text);
            return true;
        }
        _dapClose();
    }
    if (!link.open(probeProduct(), probeManufacturer())) {
        forgetProbe();
        return false;
    }
    const QString text = probeFirmware.readVersion();
    needUpdate = ProbeVersion(text).needsUpdate();
    link.close();
    probePresent = true;
    return !text.isEmpty();
}

bool cmsisdap::sleepWhileRunning(unsigned long ms)
{
    for (unsigned long slept = 0; slept < ms && runFlag; slept += kStopCheckMs)
        QThread::msleep(qMin(kStopCheckMs, ms - slept));
    return runFlag;
}

// Runs on the worker thread as the last step of the update task, so the window goes on
// answering while the probe reboots; a stop request ends the wait with the probe closed.
void cmsisdap::_restartProbe()
{
    _dapClose();
    if (!sleepWhileRunning(kProbeRebootMs))
        return;
    if (!_dapOpen())
        return;
    // The probe now runs the image just sent: its need for an update is that image's.
    needUpdate = ProbeVersion(probeFirmware.readVersion()).needsUpdate();
}
