// Core's short probe operations on the main thread: connect, reset, memory and core registers.

#include "core/Core.h"
#include "core/core_texts.h"
#include "core/value_format.h"
#include "probe/arm_debug.h"

namespace {

// Widths are in bits, not bytes: a size of 4 matches no case below, so the read gives 0 and the
// write does nothing.
constexpr int kBits8 = 8;
constexpr int kBits16 = 16;
constexpr int kBits32 = 32;
constexpr int kBits64 = 64;
const QString kZeroWord = QStringLiteral("0x00000000");

}  // namespace

void Core::configureInterface(int port, int speed) { dap._setInterface(port != 0, static_cast<quint32>(speed)); }

// Works as a toggle: an open probe is closed, a closed one is opened and connected. If the
// connection fails the probe is closed again, so the next call tries afresh instead of merely
// closing.
void Core::connectMpu()
{
    if (isBusy())
        return;
    if (dap.probeOpen) {
        dap._dapClose();
        return;
    }
    if (!dap._dapOpen())
        return;
    if (!dap._connectTarget())
        dap._dapClose();
}

void Core::resetCpu()
{
    // SWO capture is the one task that lets a reset through; a link that is already open is used
    // and left open for its holder.
    if (isBusy() && !isSwoRun())
        return;
    if (dap.probeOpen) {
        dap._resetTarget();
        return;
    }
    if (!dap._dapOpen())
        return;
    dap._resetTarget();
    dap._dapClose();
}

quint64 Core::readMem(quint32 adr, int size)
{
    if (!dap.probeOpen)
        return 0;
    // A failed read shows as 0.
    quint32 word = 0;
    quint64 pair = 0;
    switch (size) {
    // The low end of the word is kept: from 0x12345678 an 8-bit read gives 0x78 and a 16-bit read
    // 0x5678.
    case kBits8: return dap._readMemoryLane(adr, word) ? word & 0xFF : 0;
    case kBits16: return dap._readMemoryLane(adr, word) ? word & 0xFFFF : 0;
    case kBits32: return dap._readMemoryLane(adr, word) ? word : 0;
    case kBits64: return dap._readMemory64(adr, pair) ? pair : 0;
    default: return 0;
    }
}

void Core::writeMem(quint32 adr, quint64 data, int size)
{
    if (!dap.probeOpen)
        return;
    const quint32 low = static_cast<quint32>(data);
    // The bytes around a narrow value keep theirs (when they cannot be read, nothing is
    // written), and no write of the worker lands between their read and the write back.
    switch (size) {
    case kBits8: dap._modifyMemoryLane(adr, 0xFFu, low); break;
    case kBits16: dap._modifyMemoryLane(adr, 0xFFFFu, low); break;
    case kBits32: dap._writeMemoryLane(adr, low); break;
    case kBits64: dap._writeMemory64(adr, low, static_cast<quint32>(data >> 32)); break;
    default: break;
    }
}

QString Core::readCpuReg(int reg)
{
    if (!dap.probeOpen)
        return kZeroWord;
    quint32 value = 0;
    if (dap._readCoreRegister(static_cast<quint8>(reg), value))
        return armdbg::hexWord(value);
    ShowMessage(coretexts::kRegisterReadFailed);
    return kZeroWord;
}

void Core::writeCpuReg(int reg, QString val)
{
    if (!dap.probeOpen)
        return;
    if (!dap._writeCoreRegister(static_cast<quint8>(reg), valueformat::parseHexWord(val)))
        ShowMessage(coretexts::kRegisterWriteFailed);
}
