#include "tasks/task_swo.h"

#include <QThread>

#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "target/swo_capture.h"
#include "tasks/task_context.h"
#include "tasks/task_texts.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
}

bool SwoFlow::turn()
{
    // A capture ends only when it is stopped, which is its ordinary end.
    end(TaskResult::Success, QString());
    QString text;
    const SwoCapture::Poll polled = swoCapture.poll(text);
    if (polled == SwoCapture::Poll::Text) {
        context.hooks.swoData(text);
        return true;
    }
    if (polled == SwoCapture::Poll::Failed) {
        // A probe that stopped answering ends the capture, as it ends every task; one that
        // answers but not to the trace read would capture nothing from then on.
        if (!context.reportLostProbe(ending)) {
            report.info(tasktexts::kSwoReadFailed);
            end(TaskResult::Failure, tasktexts::kSwoReadFailed);
        }
        if (context.probeOpen)
            probeSession.close();
        return false;
    }
    QThread::msleep(kIdlePollMs);
    return true;
}
