// Construction and destruction of the worker object.

#include <QDebug>

#include "tasks/cmsisdap.h"

cmsisdap::cmsisdap(QObject* parent) : QObject(parent)
{
    probeCheckAtStart();
    qDebug() << "Create CMSIS DAP";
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
    qDebug() << "Interface packet size =" << packetSize;
    _readProbeVersion();
    hidCloseProbe();
    probePresent = true;
}
