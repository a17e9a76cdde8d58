// The SWO task: polls the probe's capture until the main thread clears the run flag.

#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "target/swo_capture.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
}

bool TaskFlows::taskSwoTurn(RunState& run)
{
    // A capture ends only when it is stopped, which is its ordinary end.
    run.end(TaskResult::Success, QString());
    QString text;
    const SwoCapture::Poll polled = swoCapture.poll(text);
    if (polled == SwoCapture::Poll::Text) {
        hooks.swoData(text);
        return true;
    }
    if (polled == SwoCapture::Poll::Failed) {
        // A probe that stopped answering ends the capture, as it ends every task; one that
        // answers but not to the trace read would capture nothing from then on.
        if (!reportLostProbe(run.outcome)) {
            report.info(tasktexts::kSwoReadFailed);
            run.end(TaskResult::Failure, tasktexts::kSwoReadFailed);
        }
        if (probeOpen)
            probeSession.close();
        return false;
    }
    QThread::msleep(kIdlePollMs);
    return true;
}
