// The probe's firmware version as the window shows it, and the start of a firmware update.

#include "core/Core.h"
#include "target/probe_version.h"

QString Core::getProgrammerVersion() { return ProbeVersion(dap.firmwareVersion()).displayText(); }

QString Core::refreshProgrammerVersion()
{
    dap._probePresent();
    const QString text = getProgrammerVersion();
    emit qmlVersionUpdated(text);
    emit qmlClearProgress();
    return text;
}

bool Core::isV2Available() { return ProbeVersion(dap.firmwareVersion()).runsStable(); }

bool Core::isStableAvailable() { return ProbeVersion(dap.firmwareVersion()).runsBeta(); }

void Core::updateFirmware(QString resource)
{
    // A running task owns the probe: its kind must not be replaced under it.
    if (isBusy())
        return;
    if (!dap._dapOpen()) {
        emit qmlVersionUpdated(getProgrammerVersion());
        return;
    }
    firmwareUpdatePending = true;
    dap._setFirmwareResource(resource);
    startWorkerThread();
}
