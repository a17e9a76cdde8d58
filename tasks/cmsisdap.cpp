// Construction and destruction of the worker object.

#include "core/debug_line.h"
#include "tasks/cmsisdap.h"

cmsisdap::cmsisdap(QObject* parent)
    : QObject(parent),
      access(link, {[this](char percent, const QString& text) { emit ShowProgress(percent, text); },
                    [this] { return taskContext.stopRequested(); }, [this] { connection.resynchronise(); }}),
      connection(link, access, {probeOpen, targetConnected, useJtag, swjClockHz, swoCapable},
                 [this](const QString& message) { emit ShowInfoMessage(message); })
{
    presence.checkAtStart();
    debugLine(QStringLiteral("Create CMSIS DAP"));
}

cmsisdap::~cmsisdap()
{
    if (probeOpen)
        _dapClose();
}
