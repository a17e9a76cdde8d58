/*
 * Carries a request to the run and its outcome back. The mutex guards the outcome alone; the
 * request has no lock, so handOver must not overlap takeRequest.
 */
#include "tasks/task_control.h"

#include <utility>

void TaskControl::handOver(TaskRequest request)
{
    currentKind = request.kind;
    prepared = std::move(request);
    runEnded = false;
    runFlag = true;
    // A stop left from an earlier run would otherwise end this task at its first safe point.
    stopRequest = false;
}

void TaskControl::start(TaskKind kind)
{
    TaskRequest request;
    request.kind = kind;
    handOver(std::move(request));
}

void TaskControl::cancel()
{
    stopRequest = true;
    runFlag = false;
}

bool TaskControl::stopRequested() const
{
    // After idle() the kind is TaskNone, so a stop still set reads as false.
    switch (kind()) {
    case TaskProgram:
    case TaskErase:
    case TaskRead:
    case TaskVerify:
    case TaskUartRead:
    case TaskUartProgram: return stopRequest;
    default: return false;
    }
}

TaskRequest TaskControl::takeRequest() { return std::exchange(prepared, TaskRequest()); }

void TaskControl::keepOutcome(TaskOutcome outcome)
{
    const std::lock_guard<std::mutex> hold(outcomeLock);
    lastOutcome = std::move(outcome);
}

TaskOutcome TaskControl::takeOutcome()
{
    const std::lock_guard<std::mutex> hold(outcomeLock);
    return std::exchange(lastOutcome, TaskOutcome());
}
