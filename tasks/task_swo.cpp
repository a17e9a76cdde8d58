// The SWO task: polls the probe's capture until the main thread clears the run flag.

#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "target/swo_capture.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
}

bool TaskFlows::taskSwoTurn(RunState& run)
{
    // A capture ends only when it is stopped, which is its ordinary end.
    run.end(TaskResult::Success, QString());
    QString text;
    if (swoCapture.poll(text)) {
        hooks.swoData(text);
        return true;
    }
    // A probe that stopped answering ends the capture, as it ends every task.
    if (reportLostProbe(run.outcome)) {
        if (probeOpen)
            probeSession.close();
        return false;
    }
    QThread::msleep(kIdlePollMs);
    return true;
}
