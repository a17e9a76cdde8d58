// The probe's firmware version: read at construction and by every presence check (after an
// update the flows' restart reads it: tasks/task_firmware_update.cpp).

#include "target/probe_presence.h"

#include "base/debug_line.h"
#include "probe/dap_link.h"
#include "target/probe_firmware.h"
#include "target/probe_session.h"
#include "target/probe_version.h"

ProbePresence::ProbePresence(DapLink& probeLink, ProbeSession& probeSession, ProbeFirmware& probeFirmware, State flags)
    : link(probeLink), session(probeSession), firmware(probeFirmware), state(flags)
{}

void ProbePresence::checkAtStart()
{
    const bool found = session.peek([this] {
        debugLine(QStringLiteral("Interface packet size = %1").arg(link.packetSize()));
        readVersion();
    });
    // Set just on success; the lambda has by then stored the version and the update flag.
    if (found)
        state.probePresent = true;
}

void ProbePresence::readVersion()
{
    // A text that is no number gives number() 0 and no need for an update.
    const ProbeVersion version(firmware.readVersion());
    debugLine(QStringLiteral("Firmware version : %1").arg(version.number()));
    state.needUpdate = version.needsUpdate();
    if (state.needUpdate)
        debugLine(QStringLiteral("Firmware need to update"));
}

bool ProbePresence::check()
{
    // A link in use must not go through peek, which closes the link when its look is done and
    // would cut off the work running on it.
    if (state.probeOpen || state.targetConnected) {
        const QString text = link.DAP_GetFirmwareVersion();
        if (!text.isEmpty()) {
            firmware.setVersion(text);
            return true;
        }
        // After the close, control goes on to the peek below, so a probe that can be opened again
        // is still found in this same check.
        session.close();
    }
    QString text;
    if (!session.peek([this, &text] { text = firmware.readVersion(); })) {
        forget();
        return false;
    }
    state.needUpdate = ProbeVersion(text).needsUpdate();
    state.probePresent = true;
    // A probe that opens but gives no version is marked present, yet the check fails.
    return !text.isEmpty();
}

void ProbePresence::forget()
{
    state.probePresent = false;
    firmware.setVersion({});
}
