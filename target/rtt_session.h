#pragma once

// RTT on a running target: the control block found (at an address or by searching RAM), then one
// poll after another that takes the chosen up-channel's new bytes, gives its read offset back
// and writes what the host has for down-channel 0. Nothing here halts or resets the core. The
// search and the polls run on the worker thread; input is queued from the main thread.

#include <QByteArray>
#include <QElapsedTimer>
#include <functional>
#include <mutex>

#include "target/rtt.h"

class TargetAccess;

class RttSession
{
public:
    // A block that is not there yet (the firmware has not started it) is looked for this long.
    static constexpr qint64 kSearchBoundMs = 3000;

    explicit RttSession(TargetAccess& targetAccess);
    RttSession(const RttSession&) = delete;
    RttSession& operator=(const RttSession&) = delete;

    // A new session: nothing attached, nothing queued, the search bound starts.
    void begin(const rtt::Location& where);
    bool attached() const { return isAttached; }
    // One look for the block; stopped() ends a RAM search between two of its reads.
    bool attach(const std::function<bool()>& stopped);
    bool searchTimedOut() const { return !searchClock.isValid() || searchClock.elapsed() > kSearchBoundMs; }
    const rtt::ControlBlock& block() const { return controlBlock; }
    quint32 blockAddress() const { return address; }
    const rtt::Location& location() const { return where; }

    enum class PollResult { Ok, Failed, BlockChanged };
    // One poll: the up-channel's new bytes (possibly none) into `text`. Failed: a transfer was not
    // acknowledged; BlockChanged: the offsets are no offsets of the rings any more (the firmware
    // started again), and the block is looked for anew.
    PollResult poll(QByteArray& text);
    // How long to wait before the next poll: none while data flow or input waits, then longer
    // and longer up to kMaxIdleMs.
    unsigned long idleDelayMs() const { return idleMs; }
    static constexpr unsigned long kMaxIdleMs = 16;

    // Bytes for down-channel 0 (main thread); written as the ring has room.
    void queueInput(const QByteArray& bytes);

private:
    bool readBlockAt(quint32 candidate);
    bool searchRam(const std::function<bool()>& stopped);
    bool writeInput();
    bool inputWaiting();

    TargetAccess& access;
    rtt::Location where;
    QElapsedTimer searchClock;
    bool isAttached = false;
    quint32 address = 0;
    rtt::ControlBlock controlBlock;
    unsigned long idleMs = 0;

    std::mutex inputLock;
    QByteArray input;
};
