#include "script/scriptFunc.h"

#include <QDebug>

#include "tasks/cmsisdap.h"

namespace {
// The low byte of a register address becomes the request byte of its transfer.
constexpr bool kAccessPort = true;
constexpr bool kDebugPort = false;
}  // namespace

scriptFunc::scriptFunc(cmsisdap& dap) : probe(dap) {}

void scriptFunc::showMessage(QString text)
{
    qDebug().noquote() << "Script message: " + text;
    emit ShowInfoMessage(text);
}

uint scriptFunc::readMemory32(uint adr) { return probe._readMemoryLane(adr); }

bool scriptFunc::writeMemory32(uint adr, uint val) { return probe._writeMemoryLane(adr, val); }

uint scriptFunc::readDpReg(uint reg) { return probe._readDpAp(kDebugPort, reg); }

bool scriptFunc::writeDpReg(uint reg, uint val) { return probe._writeDpAp(kDebugPort, reg, val); }

uint scriptFunc::readApReg(uint reg) { return probe._readDpAp(kAccessPort, reg); }

bool scriptFunc::writeApReg(uint reg, uint val) { return probe._writeDpAp(kAccessPort, reg, val); }
