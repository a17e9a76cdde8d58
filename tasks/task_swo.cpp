// The SWO task: polls the probe's capture until the main thread clears the run flag.

#include <QThread>

#include "tasks/cmsisdap.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
}

bool cmsisdap::taskSwoTurn(RunState&)
{
    QString text;
    if (swoCapture.poll(text))
        emit ShowSwoData(text);
    else
        QThread::msleep(kIdlePollMs);
    return true;
}
