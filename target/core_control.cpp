// The target's reset pin, and the debug port brought up again after a failed core poll.

#include "core/debug_line.h"
#include "tasks/cmsisdap.h"

namespace {

constexpr quint8 kPinReset = 0x80;  // nRESET in DAP_SWJ_Pins
constexpr quint32 kResetPinWaitUs = 1000;
constexpr int kResetLowCommands = 30;

}  // namespace

void cmsisdap::_resetTarget()
{
    for (int i = 0; i < kResetLowCommands; ++i)
        DAP_SWJ_Pins(0, kPinReset, kResetPinWaitUs);
    DAP_SWJ_Pins(kPinReset, kPinReset, kResetPinWaitUs);
    debugLine(QStringLiteral("Reset target"));
}

void cmsisdap::resynchroniseAfterFailedPoll()
{
    link.leaveTargetInJtag();
    DAP_Disconnect();
    _connectTarget();
}
