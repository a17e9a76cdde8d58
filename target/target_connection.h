#pragma once

// Bringing the target's debug port up over the probe link: the wire protocol (SWD or JTAG) and
// its clock, each protocol's connect sequence, the power-up of the debug domain and the core's
// name; the reset pin; and the port brought up again after a failed core poll.
//
// The settings and flags it works on are the worker's public state, read there by Core and the
// window; the connection is handed references to them.

#include <QString>
#include <atomic>
#include <functional>

class DapLink;
class TargetAccess;

class TargetConnection
{
public:
    struct State
    {
        const std::atomic<bool>& probeOpen;  // nothing is connected on a probe not opened
        std::atomic<bool>& connected;        // the last DAP_Connect succeeded and no disconnect since
        // Set on the main thread; a resynchronise on the worker thread connects with them.
        std::atomic<bool>& jtag;  // port: SWD unless configured otherwise
        std::atomic<quint32>& clockHz;
        std::atomic<bool>& swoCapable;  // the probe has an SWO receiver
    };

    // inform shows a message to the user (the connect result).
    TargetConnection(DapLink& link, TargetAccess& access, State state, std::function<void(const QString&)> inform);
    TargetConnection(const TargetConnection&) = delete;
    TargetConnection& operator=(const TargetConnection&) = delete;

    void setInterface(bool jtag, quint32 clockHz);
    // Connects on an open probe with the configured port and clock, powers the debug domain up
    // and names the core in a message.
    bool connect();
    // The probe's DAP_Connect and DAP_Disconnect, keeping the connected flag.
    bool connectPort(quint8 port);
    void disconnect();
    // Leaves a connected target as a debugger should at the end: trace off, the debug power-up
    // request cleared, JTAG selected, the probe disconnected. Nothing when not connected.
    void leave();
    // A pulse on nRESET: held low for 30 ms by the probe, in three exchanges.
    void reset();
    // JTAG select, disconnect and connect again: a failed DHCSR poll left the port out of step.
    void resynchronise();
    // The JTAG-to-SWD switch, disconnect and a connect on SWD again, and the port's ID read
    // (its answer logged): the second attempt at a core that did not halt. False when the probe
    // did not take the switch or did not connect.
    bool reselectSwd();
    // The CPUID the last connect read (0 before any, or when it could not be read).
    quint32 coreId() const { return cpuid; }

private:
    // The debug port's ID read: the probe's response.
    quint8 readId();

    DapLink& link;
    TargetAccess& access;
    State state;
    std::function<void(const QString&)> inform;
    std::atomic<quint32> cpuid{0};  // a resynchronise on the worker thread connects again
};
