/*
 * Pairs each opening of the link with the state around it: the open flag, the hooks that tell the
 * outcome, and the target and lights at the end. Work on a target runs between open() and close(),
 * or release() when the probe must not be spoken to. peek() opens and closes the link without
 * touching the flag or the hooks, so it is meant for times when no session is open.
 */
#include "target/probe_session.h"

#include <utility>

#include "base/debug_line.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/hid_link.h"
#include "probe/probe_texts.h"
#include "target/target_connection.h"

namespace {

const QString kProbeProduct = QStringLiteral("Vexlo");
const QString kProbeManufacturer = QStringLiteral("Quorvel");

}  // namespace

ProbeSession::ProbeSession(DapLink& dapLink, TargetConnection& targetConnection, std::atomic<bool>& open,
                           Hooks sessionHooks)
    : link(dapLink), connection(targetConnection), isOpen(open), hooks(std::move(sessionHooks))
{}

const QString& ProbeSession::product() { return kProbeProduct; }
const QString& ProbeSession::manufacturer() { return kProbeManufacturer; }

QStringList ProbeSession::attachedSerials()
{
    QStringList serials;
    for (const HidProbeEntry& probe : hidListProbes(kProbeProduct, kProbeManufacturer))
        serials.append(probe.serial);
    return serials;
}

bool ProbeSession::peek(DapLink& link, const QString& serial, const std::function<void()>& look)
{
    if (!link.open(kProbeProduct, kProbeManufacturer, serial))
        return false;
    // Runs while the link is open, so the callback can talk to the probe; whatever it needs must
    // be taken out before it returns.
    look();
    link.close();
    return true;
}

void ProbeSession::choose(const QString& chosenSerial)
{
    std::lock_guard<std::mutex> locker(choiceLock);
    serial = chosenSerial;
}

QString ProbeSession::chosen() const
{
    // The copy to return is made while the lock is held, so a choose() on another thread cannot
    // change it halfway.
    std::lock_guard<std::mutex> locker(choiceLock);
    return serial;
}

bool ProbeSession::open()
{
    if (link.open(kProbeProduct, kProbeManufacturer, chosen())) {
        // Set before the hook runs, so that found() already sees the session as open.
        isOpen = true;
        if (hooks.found)
            hooks.found();
        debugLine(QStringLiteral("DAP opened"));
        return true;
    }
    // busy() describes the last open, so it is read once, right after the failure, and the user's
    // message and the debug line agree on the cause.
    const bool claimed = link.busy();
    if (hooks.inform)
        hooks.inform(claimed ? probetexts::kProbeBusy : probetexts::kProbeNotFound);
    debugLine(claimed ? QStringLiteral("DAP open fail: probe busy (claimed by another process)")
                      : QStringLiteral("DAP open fail"));
    // Cleared before missing() runs, so that the hook sees the session as closed.
    isOpen = false;
    if (hooks.missing)
        hooks.missing();
    return false;
}

// What the probe answers changes nothing here: a probe without SWO refuses the stop, and the
// lights only show the state.
void ProbeSession::close()
{
    link.DAP_SWO_Control(dap::kSwoStop);
    connection.leave();
    link.DAP_HostStatus(dap::kLedRunning, dap::kLedOn);
    link.DAP_HostStatus(dap::kLedConnected, dap::kLedOff);
    // The stop, the leave and the lights need the link, so it is closed after them.
    link.close();
    debugLine(QStringLiteral("DAP closed"));
    isOpen = false;
}

void ProbeSession::release()
{
    link.close();
    isOpen = false;
}

bool ProbeSession::busy() const { return link.busy(); }

bool ProbeSession::peek(const std::function<void()>& look) { return peek(link, chosen(), look); }
