#include "script/scriptFunc.h"

#include "base/debug_line.h"
#include "tasks/cmsisdap.h"

namespace {
// The low byte of a register address becomes the request byte of its transfer.
constexpr bool kAccessPort = true;
constexpr bool kDebugPort = false;
}  // namespace

scriptFunc::scriptFunc(cmsisdap& dap) : probe(dap) {}

void scriptFunc::showMessage(QString text)
{
    debugLine("Script message: " + text);
    emit ShowInfoMessage(text);
}

// The reads answer 0 when the transfer fails, as scripts expect.
uint scriptFunc::readMemory32(uint adr)
{
    quint32 word = 0;
    return probe._readMemoryLane(adr, word) ? word : 0;
}

bool scriptFunc::writeMemory32(uint adr, uint val) { return probe._writeMemoryLane(adr, val); }

uint scriptFunc::readDpReg(uint reg)
{
    quint32 value = 0;
    return probe._readDpAp(kDebugPort, reg, value) ? value : 0;
}

bool scriptFunc::writeDpReg(uint reg, uint val) { return probe._writeDpAp(kDebugPort, reg, val); }

uint scriptFunc::readApReg(uint reg)
{
    quint32 value = 0;
    return probe._readDpAp(kAccessPort, reg, value) ? value : 0;
}

bool scriptFunc::writeApReg(uint reg, uint val) { return probe._writeDpAp(kAccessPort, reg, val); }
