#pragma once

// Which task runs and whether it goes on: the one owner of what the main thread and the worker
// thread both see of a task. A preparation (main thread) hands its request over; the run
// (worker thread) takes it when it starts. The kind is set from the request handed over and
// cleared at the run's end, so Core reads "busy" here; the run flag and the stop request are
// asked and answered through the members below.

#include <atomic>
#include <mutex>

#include "tasks/task_kind.h"
#include "tasks/task_outcome.h"
#include "tasks/task_request.h"

class TaskControl
{
public:
    // ---- main thread ----------------------------------------------------------------------
    // A prepared task is ready to run: its request waits for the worker, its kind makes Core busy.
    void handOver(TaskRequest request);
    // A task no preparation fills (SWO capture, a firmware update) is handed over with its kind alone.
    void start(TaskKind kind);
    // A flash or memory task stops at its next safe point: before a loader call, a read window
    // or an image segment. The task then does its own end actions (the probe is closed).
    void requestStop() { stopRequest = true; }
    // Everything stops: the stop asked for and the run flag cleared (shutdown).
    void cancel();
    // Orders the last run's end before whatever follows, where the thread's own end is hidden
    // from the thread sanitizer.
    void awaitRunEnd() const { (void)runEnded.load(std::memory_order_acquire); }
    // How the last run ended, once: taken when its end is signalled.
    TaskOutcome takeOutcome();

    // ---- either thread --------------------------------------------------------------------
    TaskKind kind() const { return currentKind.load(); }
    bool busy() const { return kind() != TaskNone; }
    bool running() const { return runFlag; }
    // The run ends after its current turn (a capture's ordinary end, a flow's own end).
    void endRun() { runFlag = false; }
    // Nothing is pending or running: set by a preparation that starts or refuses, and by the
    // run's end before its last signal.
    void idle() { currentKind = TaskNone; }
    // Only the flash and memory tasks stop at safe points.
    bool stopRequested() const;

    // ---- worker thread --------------------------------------------------------------------
    // The request handed over, once; a run nothing was handed to gets an empty one.
    TaskRequest takeRequest();
    // Kept for the main thread before the run's end is signalled. It crosses under a lock of
    // our own, not as the signal's argument: the copy Qt makes of that is ordered only by its
    // event queue, which the thread sanitizer cannot see.
    void keepOutcome(TaskOutcome outcome);
    // Stored after the run's last signal.
    void markRunEnded() { runEnded.store(true, std::memory_order_release); }

private:
    TaskRequest prepared;
    std::atomic<TaskKind> currentKind{TaskNone};
    std::atomic<bool> runFlag{false};
    std::atomic<bool> runEnded{true};
    std::atomic<bool> stopRequest{false};
    std::mutex outcomeLock;
    TaskOutcome lastOutcome;
};
