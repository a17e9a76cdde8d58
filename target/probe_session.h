#pragma once

// The one way a piece of work opens and closes the probe: the probe of ours chosen by its serial
// number (or the first one found), opened for a task or an interactive operation, and at its end
// the target left as a debugger leaves it, the probe's lights set back and the link closed. A look
// at a probe that does not touch its target (its version) opens and closes the link alone.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

class DapLink;
class TargetConnection;

class ProbeSession
{
public:
    struct Hooks
    {
        std::function<void(const QString&)> inform;  // why an open failed, for the user; may be empty
        std::function<void()> found;                 // a probe was opened; may be empty
        std::function<void()> missing;               // no probe could be opened; may be empty
    };

    // open is the flag the session keeps: set from an open to its close.
    ProbeSession(DapLink& link, TargetConnection& connection, std::atomic<bool>& open, Hooks hooks);
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    // The texts a probe of ours has in its product and manufacturer strings.
    static const QString& product();
    static const QString& manufacturer();
    // The serial numbers of the attached probes of ours, in enumeration order.
    static QStringList attachedSerials();
    // The link opened on the probe with that serial (empty: the first one found), `look` run on
    // it and the link closed again; false, with nothing run, when it cannot be opened.
    static bool peek(DapLink& link, const QString& serial, const std::function<void()>& look);

    // The serial number every later open looks for (exact match); empty: the first probe found.
    void choose(const QString& serial);
    QString chosen() const;

    bool open();
    // Trace capture stopped, the target left, the lights set back, the link closed.
    void close();
    // The probe is restarting (a firmware update): the link is dropped and nothing more is sent.
    void release();
    // The last open failed only because every matching probe was claimed by another process.
    bool busy() const;
    // peek on the chosen probe, through this session's link.
    bool peek(const std::function<void()>& look);

private:
    DapLink& link;
    TargetConnection& connection;
    std::atomic<bool>& isOpen;
    Hooks hooks;
    mutable std::mutex choiceLock;  // the update's reopen runs on the worker thread
    QString serial;
};
