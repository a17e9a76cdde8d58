// The task loop: one run per start of the worker thread.

#include <QThread>
#include <utility>

#include "core/debug_line.h"
#include "probe/hid_link.h"
#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"
#include "tasks/task_texts.h"

void cmsisdap::Worker()
{
    // The request handed over becomes this run's own; a run nothing was handed to gets an empty one.
    RunState run(std::exchange(prepared, TaskRequest()));
    useLoaderOf(run.task);
    debugLine(QStringLiteral("*** Debugger thread start ***"));
    while (runFlag) {
        if (taskStopRequested()) {
            endStoppedTask();
            break;
        }
        if (!runTaskTurn(run))
            runFlag = false;
    }
    // A probe that stopped answering and was not opened again since is taken as unplugged: the
    // window must not go on showing its version.
    if (link.lost())
        forgetProbe();
    currentTaskKind = TaskNone;
    emit TaskFinished();
    debugLine(QStringLiteral("*** Debugger thread end ***"));
    runEnded.store(true, std::memory_order_release);
}

bool cmsisdap::runTaskTurn(RunState& run)
{
    switch (currentTaskKind.load()) {
    case TaskProgram: return taskProgramTurn(run);
    case TaskErase: return taskEraseTurn(run);
    case TaskRead: return taskReadTurn(run);
    case TaskVerify: return taskVerifyTurn(run);
    case TaskSwo: return taskSwoTurn(run);
    case TaskFirmwareUpdate: return taskFirmwareUpdateTurn(run);
    case TaskUartRead: return taskUartReadTurn(run);
    case TaskUartProgram: return taskUartProgramTurn(run);
    default: return false;
    }
}

void cmsisdap::useLoaderOf(const TaskRequest& request)
{
    taskLoader = request.loader;
    loaderArguments = request.loaderArguments;
    imageSize = request.imageSize;
}

// A prepared task is ready to run: its request waits for the worker, its kind makes Core busy.
void cmsisdap::handOver(TaskRequest request)
{
    currentTaskKind = request.kind;
    prepared = std::move(request);
    runEnded = false;
    runFlag = true;
    stopRequest = false;
}

// Only the flash and memory tasks stop at safe points, and only on the worker thread: the
// window's own memory reads on the main thread are never cut short by a stop.
bool cmsisdap::taskStopRequested() const
{
    switch (currentTaskKind.load()) {
    case TaskProgram:
    case TaskErase:
    case TaskRead:
    case TaskVerify:
    case TaskUartRead:
    case TaskUartProgram:
        return stopRequest && QThread::currentThread() == thread();
    default:
        return false;
    }
}

// A stopped task leaves the chip as it is (halted, possibly partly written: the next task
// resets it) and the probe closed.
void cmsisdap::endStoppedTask()
{
    debugLine(QStringLiteral("Task stopped on request"));
    firmwareImage.close();
    closeLoaderImage();
    runFlag = false;
    if (probeOpen)
        _dapClose();
}

// A task whose probe stopped answering says so last, so that this is what the user reads,
// not the failures it caused.
bool cmsisdap::reportLostProbe()
{
    if (!link.lost())
        return false;
    emit ShowInfoMessage(tasktexts::kProbeLost);
    return true;
}
