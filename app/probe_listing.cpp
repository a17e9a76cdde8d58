#include "app/probe_listing.h"

#include "app/cli_result.h"
#include "app/console_streams.h"
#include "base/shown_name.h"
#include "probe/dap_link.h"
#include "probe/hid_link.h"
#include "probe/probe_texts.h"
#include "tasks/cmsisdap.h"

namespace {

// Shown in place of the version of a probe that cannot be opened or does not answer.
const QString kUnknownVersion = QStringLiteral("?");

QString firmwareVersionOf(const QString& serial)
{
    hidChooseProbe(serial);
    DapLink link;
    if (!link.open(cmsisdap::probeProduct(), cmsisdap::probeManufacturer()))
        return kUnknownVersion;
    const QString version = link.DAP_GetFirmwareVersion();
    link.close();
    return version.isEmpty() ? kUnknownVersion : version;
}

}  // namespace

int listAttachedProbes()
{
    const QVector<HidProbeEntry> probes = hidListProbes(cmsisdap::probeProduct(), cmsisdap::probeManufacturer());
    if (probes.isEmpty()) {
        writeLine(errorStream(), QStringLiteral("ERROR: ") + probetexts::kProbeNotFound);
        return kExitUsage;
    }
    for (const HidProbeEntry& probe : probes)
        writeLine(outputStream(),
                  QStringLiteral("PROBE: %1 %2 %3")
                      .arg(shownName(probe.serial), firmwareVersionOf(probe.serial), shownName(probe.product)));
    hidChooseProbe(QString());
    return kExitSuccess;
}
