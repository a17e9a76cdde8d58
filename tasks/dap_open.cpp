// Opening the probe for a piece of work, and leaving the target and the probe at its end.

#include "base/debug_line.h"
#include "probe/dap_commands.h"
#include "probe/hid_link.h"
#include "probe/probe_texts.h"
#include "target/target_session.h"
#include "tasks/cmsisdap.h"

namespace {

const QString kProbeProduct = QStringLiteral("Vexlo");
const QString kProbeManufacturer = QStringLiteral("Quorvel");

}  // namespace

const QString& cmsisdap::probeProduct() { return kProbeProduct; }
const QString& cmsisdap::probeManufacturer() { return kProbeManufacturer; }

QStringList cmsisdap::attachedProbeSerials()
{
    QStringList serials;
    for (const HidProbeEntry& probe : hidListProbes(kProbeProduct, kProbeManufacturer))
        serials.append(probe.serial);
    return serials;
}

bool cmsisdap::_dapOpen()
{
    if (link.open(kProbeProduct, kProbeManufacturer)) {
        probeOpen = true;
        probePresent = true;
        debugLine(QStringLiteral("DAP opened"));
        return true;
    }
    const bool busy = link.busy();
    emit ShowInfoMessage(busy ? probetexts::kProbeBusy : probetexts::kProbeNotFound);
    debugLine(busy ? QStringLiteral("DAP open fail: probe busy (claimed by another process)")
                   : QStringLiteral("DAP open fail"));
    probeOpen = false;
    forgetProbe();
    return false;
}

void cmsisdap::_dapClose()
{
    leaveTargetAndClose(link, connection);
    probeOpen = false;
}
