#pragma once

#include <QString>
#include <functional>

// One call of a loader entry point, as the flash operations describe it. The call itself
// (registers, parameter block, arming FlashBreak, run, wait, read back, timeout handling) is
// LoaderSession::run; the operations differ only in what they put in and take out.
struct LoaderCall
{
    enum ReadBack { ReadAll, ReadCount, ReadNothing };

    quint32 entry = 0;      // PC (the Thumb bit is kept)
    bool setStack = false;  // init only: SP = CSTACK$$Limit and Thumb state
    quint32 stack = 0;
    std::function<bool()> payload;  // writes after the parameter block (arguments, list, data)
    // Link work done while the loader runs (the next piece into the other buffer); the call
    // still waits for the halt when it fails, and then answers Failed.
    std::function<bool()> whileRunning;
    ReadBack readBack = ReadAll;
    QString timeoutLine;           // debug line on timeout
    bool recoverOnTimeout = true;  // halt, log the PC, let the core run on
};

// Failed: the call could not be set up or its answer not read (the probe failed).
// Stopped: not started, since the task is to stop (a loader call is one of its safe points).
enum class LoaderCallEnd { Halted, TimedOut, Failed, Stopped };

// Loader call timing.
namespace loadercall {
constexpr qint64 kCallTimeoutMs = 8000;
}  // namespace loadercall
