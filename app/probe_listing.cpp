/*
 * Lists the attached probes on the output stream, opening each in turn to ask for its firmware
 * version.
 */
#include "app/probe_listing.h"

#include "app/cli_texts.h"
#include "app/cli_result.h"
#include "app/console_streams.h"
#include "base/shown_name.h"
#include "probe/dap_link.h"
#include "probe/hid_link.h"
#include "probe/probe_texts.h"
#include "target/probe_session.h"

namespace {

// Shown in place of the version of a probe that cannot be opened or does not answer.
const QString kUnknownVersion = QStringLiteral("?");

QString firmwareVersionOf(const QString& serial)
{
    DapLink link;
    QString version;
    // The outcome of peek is not looked at: if the lambda never runs or gets no answer, version
    // stays empty and the placeholder is returned.
    ProbeSession::peek(link, serial, [&] { version = link.DAP_GetFirmwareVersion(); });
    return version.isEmpty() ? kUnknownVersion : version;
}

}  // namespace

int listAttachedProbes()
{
    const QVector<HidProbeEntry> probes = hidListProbes(ProbeSession::product(), ProbeSession::manufacturer());
    if (probes.isEmpty()) {
        writeLine(errorStream(), clitexts::kErrorTag + probetexts::kProbeNotFound);
        return kExitUsage;
    }
    // The serial is escaped only for display; the probe is looked up by its raw serial. The three
    // values go into one arg call, so a "%2" inside a serial is not taken for a place marker.
    for (const HidProbeEntry& probe : probes)
        writeLine(outputStream(),
                  QStringLiteral("PROBE: %1 %2 %3")
                      .arg(shownName(probe.serial), firmwareVersionOf(probe.serial), shownName(probe.product)));
    return kExitSuccess;
}
