// Construction and destruction of the worker object.

#include "core/debug_line.h"
#include "tasks/cmsisdap.h"

cmsisdap::cmsisdap(QObject* parent) : QObject(parent)
{
    probeCheckAtStart();
    debugLine(QStringLiteral("Create CMSIS DAP"));
}

cmsisdap::~cmsisdap()
{
    if (probeOpen)
        _dapClose();
}

void cmsisdap::probeCheckAtStart()
{
    if (!hidOpenProbe(probeProduct(), probeManufacturer())) {
        packetSize = 0;
        return;
    }
    packetSize = hidPacketSize();
    debugLine(QStringLiteral("Interface packet size = %1").arg(packetSize));
    _readProbeVersion();
    hidCloseProbe();
    probePresent = true;
}
