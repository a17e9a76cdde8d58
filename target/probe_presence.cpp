// The probe's firmware version: read at construction and by every presence check (after an
// update the flows' restart reads it: tasks/task_firmware_update.cpp).

#include "target/probe_presence.h"

#include <utility>

#include "base/debug_line.h"
#include "probe/dap_link.h"
#include "target/probe_firmware.h"
#include "target/probe_version.h"

ProbePresence::ProbePresence(DapLink& probeLink, ProbeFirmware& probeFirmware, State flags, QString productName,
                             QString manufacturerName, std::function<void()> close)
    : link(probeLink), firmware(probeFirmware), state(flags), product(std::move(productName)),
      manufacturer(std::move(manufacturerName)), closeProbe(std::move(close))
{}

void ProbePresence::checkAtStart()
{
    if (!link.open(product, manufacturer))
        return;
    debugLine(QStringLiteral("Interface packet size = %1").arg(link.packetSize()));
    readVersion();
    link.close();
    state.probePresent = true;
}

void ProbePresence::readVersion()
{
    const ProbeVersion version(firmware.readVersion());
    debugLine(QStringLiteral("Firmware version : %1").arg(version.number()));
    state.needUpdate = version.needsUpdate();
    if (state.needUpdate)
        debugLine(QStringLiteral("Firmware need to update"));
}

bool ProbePresence::check()
{
    if (state.probeOpen || state.targetConnected) {
        const QString text = link.DAP_GetFirmwareVersion();
        if (!text.isEmpty()) {
            firmware.setVersion(text);
            return true;
        }
        closeProbe();
    }
    if (!link.open(product, manufacturer)) {
        forget();
        return false;
    }
    const QString text = firmware.readVersion();
    state.needUpdate = ProbeVersion(text).needsUpdate();
    link.close();
    state.probePresent = true;
    return !text.isEmpty();
}

void ProbePresence::forget()
{
    state.probePresent = false;
    firmware.setVersion({});
}
