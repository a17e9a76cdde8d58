// The task loop: one run per start of the worker thread; the worker's slot runs it.

#include <utility>

#include "base/debug_line.h"
#include "image/program_image.h"
#include "loader/loader_session.h"
#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

void cmsisdap::Worker()
{
    const TaskOutcome outcome = flows.runTasks();
    // A probe that stopped answering and was not opened again since is taken as unplugged: the
    // window must not go on showing its version.
    if (link.lost())
        forgetProbe();
    currentTaskKind = TaskNone;
    // Written before the end is signalled: the command line ends the process as soon as it has
    // the end, and a line written after it could be lost.
    debugLine(QStringLiteral("*** Debugger thread end ***"));
    emit TaskFinished(outcome);
    runEnded.store(true, std::memory_order_release);
}

TaskFlows::TaskFlows(const TaskFlowLayers& layers, const TaskFlowState& state, Hooks reportAndProbe)
    : TaskFlowLayers(layers), TaskFlowState(state), hooks(std::move(reportAndProbe))
{}

TaskOutcome TaskFlows::runTasks()
{
    // The request handed over becomes this run's own; a run nothing was handed to gets an empty one.
    RunState run(std::exchange(prepared, TaskRequest()));
    useLoaderOf(run.task);
    debugLine(QStringLiteral("*** Debugger thread start ***"));
    while (runFlag) {
        if (taskStopRequested()) {
            endStoppedTask(run);
            break;
        }
        if (!runTaskTurn(run))
            runFlag = false;
    }
    return run.outcome;
}

bool TaskFlows::runTaskTurn(RunState& run)
{
    switch (currentTaskKind.load()) {
    case cmsisdap::TaskProgram: return taskProgramTurn(run);
    case cmsisdap::TaskErase: return taskEraseTurn(run);
    case cmsisdap::TaskRead: return taskReadTurn(run);
    case cmsisdap::TaskVerify: return taskVerifyTurn(run);
    case cmsisdap::TaskSwo: return taskSwoTurn(run);
    case cmsisdap::TaskFirmwareUpdate: return taskFirmwareUpdateTurn(run);
    case cmsisdap::TaskUartRead: return taskUartReadTurn(run);
    case cmsisdap::TaskUartProgram: return taskUartProgramTurn(run);
    case cmsisdap::TaskRtt: return taskRttTurn(run);
    default: return false;
    }
}

void TaskFlows::useLoaderOf(const TaskRequest& request)
{
    taskLoader = request.loader;
    loaderArguments = request.loaderArguments;
    imageSize = request.imageSize;
}

bool TaskFlows::placeLoader() { return loaderSession.place(taskLoader); }
quint8 TaskFlows::initLoader(bool eraseAll) { return loaderSession.init(eraseAll, loaderArguments, imageSize); }
bool TaskFlows::openLoaderImage() { return loaderSession.open(taskLoader); }
void TaskFlows::closeLoaderImage() { loaderSession.close(); }

// A prepared task is ready to run: its request waits for the worker, its kind makes Core busy.
void TaskFlows::handOver(TaskRequest request)
{
    currentTaskKind = request.kind;
    prepared = std::move(request);
    runEnded = false;
    runFlag = true;
    stopRequest = false;
}

void TaskFlows::startTask(quint32 kind)
{
    TaskRequest request;
    request.kind = kind;
    handOver(std::move(request));
}

// Only the flash and memory tasks stop at safe points, and only on the worker thread: the
// window's own memory reads on the main thread are never cut short by a stop.
bool TaskFlows::taskStopRequested() const
{
    switch (currentTaskKind.load()) {
    case cmsisdap::TaskProgram:
    case cmsisdap::TaskErase:
    case cmsisdap::TaskRead:
    case cmsisdap::TaskVerify:
    case cmsisdap::TaskUartRead:
    case cmsisdap::TaskUartProgram: return stopRequest && hooks.onWorkerThread();
    default: return false;
    }
}

// A stopped task leaves the chip as it is (halted, possibly partly written: the next task
// resets it) and the probe closed.
void TaskFlows::endStoppedTask(RunState& run)
{
    debugLine(QStringLiteral("Task stopped on request"));
    run.end(TaskResult::Stopped, QString());
    firmwareImage.close();
    closeLoaderImage();
    runFlag = false;
    if (probeOpen)
        probeSession.close();
}

// A task whose probe stopped answering says so last, so that this is what the user reads,
// not the failures it caused; it is the task's outcome.
bool TaskFlows::reportLostProbe(TaskOutcome& outcome)
{
    if (!link.lost())
        return false;
    report.info(tasktexts::kProbeLost);
    outcome.result = TaskResult::Connection;
    outcome.text = tasktexts::kProbeLost;
    return true;
}
