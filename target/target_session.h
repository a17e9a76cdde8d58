#pragma once

// One probe and the target behind it, for a consumer that works on the chip by itself for a
// long time (the debug server): the link, memory and core access on it, and the connection,
// with the state they share. Opened once, closed at the end.

#include <QString>
#include <atomic>
#include <functional>

#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/target_connection.h"

class TargetSession
{
public:
    // inform shows the connection's messages to the user.
    explicit TargetSession(std::function<void(const QString&)> inform);
    TargetSession(const TargetSession&) = delete;
    TargetSession& operator=(const TargetSession&) = delete;

    // Opens the probe named by its strings (and the serial hidChooseProbe chose) and connects
    // over SWD. False when either fails; nothing stays open then.
    bool open(const QString& product, const QString& manufacturer);
    // Leaves the target and closes the probe; nothing when it is not open.
    void close();
    bool isOpen() const { return probeOpen; }
    // The probe stopped answering since it was opened.
    bool lost() const { return link.lost(); }

    DapLink& probeLink() { return link; }
    TargetAccess& targetAccess() { return access; }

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
};

// The end of every piece of work on a probe: trace capture stopped, the target left, the
// probe's lights set back, the link closed.
void leaveTargetAndClose(DapLink& link, TargetConnection& connection);
