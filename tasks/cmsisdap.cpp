// Construction and destruction of the worker object.

#include "base/debug_line.h"
#include "tasks/cmsisdap.h"

cmsisdap::cmsisdap(const QString& probeSerial, QObject* parent)
    : QObject(parent),
      access(link, {[this](char percent, const QString& text) { emit ShowProgress(percent, text); },
                    [this] { return taskContext.stopRequested(); }, [this] { connection.resynchronise(); }}),
      connection(link, access, {probeOpen, targetConnected, useJtag, swjClockHz, swoCapable},
                 [this](const QString& message) { emit ShowInfoMessage(message); })
{
    probeSession.choose(probeSerial);
    presence.checkAtStart();
    debugLine(QStringLiteral("Create CMSIS DAP"));
}

cmsisdap::~cmsisdap()
{
    // Done in the destructor body, while the member objects that closing works on still exist.
    if (probeOpen)
        _dapClose();
}
