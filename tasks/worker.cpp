// The task loop: one run per start of the worker thread; the worker's slot runs it.

#include <utility>

#include "base/debug_line.h"
#include "image/program_image.h"
#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "tasks/cmsisdap.h"
#include "tasks/task_erase.h"
#include "tasks/task_firmware_update.h"
#include "tasks/task_program.h"
#include "tasks/task_rtt.h"
#include "tasks/task_swo.h"
#include "tasks/task_uart.h"
#include "tasks/task_verify_read.h"

namespace {

// One run: the request handed over becomes the run's own, then one turn of its flow after
// another until a turn ends the task or a stop is asked for. Answers how the task ended.
TaskOutcome runTasks(TaskContext& context)
{
    const TaskRequest task = context.control.takeRequest();
    const std::unique_ptr<TaskFlow> flow = TaskFlow::of(context, task);
    debugLine(QStringLiteral("*** Debugger thread start ***"));
    while (context.control.running()) {
        if (flow && context.stopRequested()) {
            flow->endStopped();
            break;
        }
        if (!flow || !flow->turn())
            context.control.endRun();
    }
    return flow ? flow->outcome() : TaskOutcome();
}

}  // namespace

void cmsisdap::Worker()
{
    TaskOutcome outcome = runTasks(taskContext);
    // A probe that stopped answering and was not opened again since is taken as unplugged: the
    // window must not go on showing its version.
    if (link.lost())
        forgetProbe();
    control.idle();
    // Written before the end is signalled: the command line ends the process as soon as it has
    // the end, and a line written after it could be lost.
    debugLine(QStringLiteral("*** Debugger thread end ***"));
    control.keepOutcome(std::move(outcome));
    emit TaskFinished();
    control.markRunEnded();
}

std::unique_ptr<TaskFlow> TaskFlow::of(TaskContext& context, const TaskRequest& task)
{
    switch (task.kind) {
    case TaskProgram: return std::make_unique<ProgramFlow>(context, task);
    case TaskErase: return std::make_unique<EraseFlow>(context, task);
    case TaskRead: return std::make_unique<ReadFlow>(context, task);
    case TaskVerify: return std::make_unique<VerifyFlow>(context, task);
    case TaskSwo: return std::make_unique<SwoFlow>(context, task);
    case TaskFirmwareUpdate: return std::make_unique<ProbeUpdateFlow>(context, task);
    case TaskUartRead: return std::make_unique<UartReadFlow>(context, task);
    case TaskUartProgram: return std::make_unique<UartProgramFlow>(context, task);
    case TaskRtt: return std::make_unique<RttFlow>(context, task);
    case TaskNone: break;
    }
    return nullptr;
}

void TaskFlow::endStopped()
{
    debugLine(QStringLiteral("Task stopped on request"));
    end(TaskResult::Stopped, QString());
    context.firmwareImage.close();
    context.closeLoaderImage();
    context.control.endRun();
    if (context.probeOpen)
        context.probeSession.close();
}
