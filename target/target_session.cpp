/*
 * Opens the probe before connecting the target through it, and closes the probe again if
 * connecting fails.
 */
#include "target/target_session.h"

// The callback uses connection, which is constructed after access, so it must not run before then.
TargetSession::TargetSession(std::function<void(const QString&)> inform)
    : access(link, {{}, {}, [this] { connection.resynchronise(); }}),
      connection(link, access, {probeOpen, connected, jtag, clockHz, swoCapable}, std::move(inform))
{}

bool TargetSession::open(const QString& serial)
{
    probe.choose(serial);
    if (!probe.open())
        return false;
    connection.setInterface(jtag, clockHz);
    if (connection.connect())
        return true;
    close();
    return false;
}

void TargetSession::close()
{
    if (probeOpen)
        probe.close();
}
