// The probe the window works with, when several are attached.

#include "core/Core.h"
#include "target/probe_session.h"

QStringList Core::attachedProbes() { return ProbeSession::attachedSerials(); }

bool Core::chooseProbe(QString serial)
{
    // An open link stays with its probe until it is closed: a running task, the CPU page's
    // connection or the SWO capture would otherwise see their answers come from another board.
    if (isBusy() || dap.probeOpen || dap.targetConnected)
        return false;
    dap.chooseProbe(serial);
    refreshProgrammerVersion();
    return true;
}
