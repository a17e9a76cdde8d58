#pragma once

// Whether a probe of ours is attached and what it runs: at construction and at every check the
// window makes, the version read from the probe (the open one, or one opened just for the check)
// and whether it needs an update. The flags are the worker's public state, read there by Core
// and the window; the presence check is handed references to them.

#include <QString>
#include <atomic>

class DapLink;
class ProbeFirmware;
class ProbeSession;

class ProbePresence
{
public:
    struct State
    {
        const std::atomic<bool>& probeOpen;
        const std::atomic<bool>& targetConnected;
        std::atomic<bool>& needUpdate;
        std::atomic<bool>& probePresent;
    };

    // The session opens a probe for a check and closes one in use that no longer answers.
    ProbePresence(DapLink& link, ProbeSession& session, ProbeFirmware& firmware, State state);
    ProbePresence(const ProbePresence&) = delete;
    ProbePresence& operator=(const ProbePresence&) = delete;

    // At construction: the version of a probe attached then, read on a link opened for it.
    void checkAtStart();
    // On a freshly opened probe: its version, and whether it needs an update.
    void readVersion();
    // True when a probe answers with its version; a probe in use is asked over its open link,
    // and closed when it no longer answers.
    bool check();
    // The probe is gone (not found, or it stopped answering): nothing is known of its version.
    void forget();

private:
    DapLink& link;
    ProbeSession& session;
    ProbeFirmware& firmware;
    State state;
};
