/*
 * Gives the flows their shared stop checks, waits and end actions, and passes loader calls on to
 * the loader session with the request's own fields. The run flag and stop request live in the task
 * control, so a change made there is seen at the next check here.
 */
#include "tasks/task_context.h"

#include <QThread>
#include <utility>

#include "base/debug_line.h"
#include "image/program_image.h"
#include "loader/loader_session.h"
#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "tasks/task_control.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"

namespace {
constexpr unsigned long kStopCheckMs = 50;
}  // namespace

TaskContext::TaskContext(const TaskLayers& layers, TaskControl& taskControl, std::atomic<bool>& open,
                         std::atomic<bool>& update, Hooks workerHooks)
    : TaskLayers(layers), control(taskControl), probeOpen(open), needUpdate(update), hooks(std::move(workerHooks))
{}

bool TaskContext::stopRequested() const { return control.stopRequested() && hooks.onWorkerThread(); }

bool TaskContext::sleepWhileRunning(unsigned long ms) const
{
    // With ms = 120 the sleeps are 50, 50 and 20. The flag is read before each one, so an ended
    // run cuts the wait short after the current step; ms = 0 just returns the flag.
    for (unsigned long slept = 0; slept < ms && control.running(); slept += kStopCheckMs)
        QThread::msleep(qMin(kStopCheckMs, ms - slept));
    return control.running();
}

bool TaskContext::reportLostProbe(TaskOutcome& outcome) const
{
    if (!link.lost())
        return false;
    report.info(tasktexts::kProbeLost);
    // Replaces whatever result the flow had recorded; while the link is not lost, the outcome
    // stays untouched.
    outcome.result = TaskResult::Connection;
    outcome.text = tasktexts::kProbeLost;
    return true;
}

bool TaskContext::abandonUnpreparedTask(const TaskRequest& task, bool requestComplete)
{
    // A null loader ends the task even when requestComplete is true.
    if (task.loader && requestComplete)
        return false;
    debugLine(QStringLiteral("Task started without a prepared request: ended"));
    firmwareImage.close();
    control.endRun();
    if (probeOpen)
        probeSession.close();
    return true;
}

bool TaskContext::placeLoader(const TaskRequest& task) { return loaderSession.place(task.loader); }

quint8 TaskContext::initLoader(const TaskRequest& task, bool eraseAll)
{
    return loaderSession.init(eraseAll, task.loaderArguments, task.imageSize);
}

bool TaskContext::openLoaderImage(const TaskRequest& task) { return loaderSession.open(task.loader); }

void TaskContext::closeLoaderImage() { loaderSession.close(); }
