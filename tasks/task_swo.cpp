#include "tasks/task_swo.h"

#include <QThread>

#include "probe/dap_link.h"
#include "target/swo_capture.h"
#include "tasks/task_context.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
}

bool SwoFlow::turn()
{
    // A capture ends only when it is stopped, which is its ordinary end.
    end(TaskResult::Success, QString());
    QString text;
    if (swoCapture.poll(text)) {
        context.hooks.swoData(text);
        return true;
    }
    // A probe that stopped answering ends the capture, as it ends every task.
    if (context.reportLostProbe(ending)) {
        if (context.probeOpen)
            context.hooks.closeProbe();
        return false;
    }
    QThread::msleep(kIdlePollMs);
    return true;
}
