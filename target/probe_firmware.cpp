// The probe's firmware version: read at construction, by every presence check and after an
// update restarted the probe.

#include <QDebug>
#include <QThread>

#include "target/probe_version.h"
#include "tasks/cmsisdap.h"

namespace {
constexpr unsigned long kProbeRebootMs = 5500;
}

void cmsisdap::_readProbeVersion()
{
    versionText = DAP_GetFirmwareVersion();
    const ProbeVersion version(versionText);
    qDebug() << "Firmware version :" << version.number();
    needUpdate = version.needsUpdate();
    if (needUpdate)
        qDebug() << "Firmware need to update";
}

bool cmsisdap::_probePresent()
{
    if (probeOpen || targetConnected) {
        versionText = DAP_GetFirmwareVersion();
        if (!versionText.isEmpty())
            return true;
        _dapClose();
    }
    if (!hidOpenProbe(probeProduct(), probeManufacturer())) {
        versionText.clear();
        probePresent = false;
        return false;
    }
    versionText = DAP_GetFirmwareVersion();
    needUpdate = ProbeVersion(versionText).needsUpdate();
    hidCloseProbe();
    probePresent = true;
    return !versionText.isEmpty();
}

void cmsisdap::_restartProbe()
{
    _dapClose();
    QThread::msleep(kProbeRebootMs);
    if (!_dapOpen())
        return;
    versionText = DAP_GetFirmwareVersion();
    // The probe now runs the image just sent: its need for an update is that image's.
    needUpdate = ProbeVersion(versionText).needsUpdate();
}

void cmsisdap::_setFirmwareResource(const QString& resource)
{
    firmwareResource = resource;
    currentTaskKind = TaskFirmwareUpdate;
    runFlag = true;
}

QString cmsisdap::firmwareVersion() const { return versionText; }
