#pragma once

// One probe and the target behind it, for a consumer that works on the chip by itself for a
// long time (the debug server): the link, memory and core access on it, the connection and the
// probe's session, with the state they share. Opened once, closed at the end.

#include <QString>
#include <atomic>
#include <functional>

#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/probe_session.h"
#include "target/target_connection.h"

class TargetSession
{
public:
    // inform shows the connection's messages to the user.
    explicit TargetSession(std::function<void(const QString&)> inform);
    TargetSession(const TargetSession&) = delete;
    TargetSession& operator=(const TargetSession&) = delete;

    // Opens the probe with that serial number (empty: the first one found) and connects over
    // SWD. False when either fails; nothing stays open then.
    bool open(const QString& serial);
    // Leaves the target and closes the probe; nothing when it is not open.
    void close();
    bool isOpen() const { return probeOpen; }
    // The probe stopped answering since it was opened.
    bool lost() const { return link.lost(); }

    DapLink& probeLink() { return link; }
    TargetAccess& targetAccess() { return access; }
    TargetConnection& targetConnection() { return connection; }

private:
    std::atomic<bool> probeOpen{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> jtag{false};
    std::atomic<quint32> clockHz{kClockHz};
    std::atomic<bool> swoCapable{true};
    static constexpr quint32 kClockHz = 1000000;

    DapLink link;
    TargetAccess access;
    TargetConnection connection;
    ProbeSession probe{link, connection, probeOpen, {}};
};
