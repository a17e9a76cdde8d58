// The probe's firmware version: read at construction and by every presence check (after an
// update the flows' restart reads it: tasks/task_firmware_update.cpp).

#include "core/debug_line.h"
#include "target/probe_version.h"
#include "tasks/cmsisdap.h"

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
