#include "target/target_session.h"

#include "base/debug_line.h"
#include "probe/dap_commands.h"

TargetSession::TargetSession(std::function<void(const QString&)> inform)
    : access(link, {{}, {}, [this] { connection.resynchronise(); }}),
      connection(link, access, {probeOpen, connected, jtag, clockHz, swoCapable}, std::move(inform))
{}

bool TargetSession::open(const QString& product, const QString& manufacturer)
{
    if (!link.open(product, manufacturer))
        return false;
    probeOpen = true;
    connection.setInterface(jtag, clockHz);
    if (connection.connect())
        return true;
    close();
    return false;
}

void TargetSession::close()
{
    if (!probeOpen)
        return;
    leaveTargetAndClose(link, connection);
    probeOpen = false;
}

void leaveTargetAndClose(DapLink& link, TargetConnection& connection)
{
    link.DAP_SWO_Control(dap::kSwoStop);
    connection.leave();
    link.DAP_HostStatus(dap::kLedRunning, dap::kLedOn);
    link.DAP_HostStatus(dap::kLedConnected, dap::kLedOff);
    link.close();
    debugLine(QStringLiteral("DAP closed"));
}
