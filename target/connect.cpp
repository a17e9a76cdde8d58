// Choosing the wire protocol and bringing the target's debug port up.

#include "core/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "target/core_names.h"
#include "tasks/cmsisdap.h"

using namespace dap;

namespace {

// Two JTAG sequences: 6 clocks with TMS and TDI high, then (from the zero bytes after them)
// 64 clocks with TMS and TDI low.
constexpr quint8 kLineResetSequences = 2;
// The first byte, 0x46, is 0x40 (TMS high) plus a count of 6 clocks, and 0xff is its TDI data. In
// the second sequence a count of 0 stands for 64 clocks.
const QByteArray kLineResetBits = QByteArray::fromHex("46ff");

constexpr quint8 kSwdToJtagSelectBits = 16;
const QByteArray kSwdToJtagSelect = QByteArray::fromHex("3ce7");

constexpr quint8 kIdleCycles = 0;
constexpr quint16 kWaitRetries = 100;
constexpr quint16 kMatchRetries = 0;
constexpr quint8 kSwdTurnaroundOne = 0;
constexpr quint8 kJtagDevices = 1;
constexpr quint8 kJtagIrLength = 4;

const QString kConnectFailed = QStringLiteral("Не удалось подключиться к микроконтроллеру");

}  // namespace

// Only stores the choice and sends nothing to the probe: protocol and clock take effect at the
// next _connectTarget().
void cmsisdap::_setInterface(bool jtag, quint32 clockHz)
{
    useJtag = jtag;
    debugLine(jtag ? QStringLiteral("Set JTAG interface") : QStringLiteral("Set SWD interface"));
    swjClockHz = clockHz;
    debugLine(QStringLiteral("Set interface speed = %1").arg(clockHz));
}

// Needs an open probe. _isHalted() also calls this to rebuild the connection after a failed memory
// read, so it runs in mid-session too, not just once at the start.
bool cmsisdap::_connectTarget()
{
    if (!probeOpen)
        return false;
    const quint8 capabilities = DAP_Info(kInfoCapabilities);
    // Refreshed before the port is up and kept even if the handshake then fails. _configureSwo()
    // refuses to start while this is false.
    swoCapable = (capabilities & (kCapabilitySwoUart | kCapabilitySwoManchester)) != 0;
    DAP_SWJ_Clock(swjClockHz);
    const quint8 port = useJtag ? kPortJtag : kPortSwd;
    if (!DAP_Connect(port))
        return false;

    QString message;
    if (port == kPortSwd) {
        DAP_JTAG_Sequence(kLineResetSequences, kLineResetBits);
        DAP_TransferConfigure(kIdleCycles, kWaitRetries, kMatchRetries);
        DAP_SWD_Configure(kSwdTurnaroundOne);
        DAP_SWJ_Sequence(kJtagToSwdBits, jtagToSwdSequence());
        // After the switch to SWD the port expects a DPIDR read before any other access. Only the
        // acknowledge is judged; the ID that was read is not looked at.
        QVector<quint32> values {0};
        if (DAP_Transfer(1, {kReqDpidrRead}, values) != kAckOk) {
            emit ShowInfoMessage(kConnectFailed);
            return false;
        }
        message = QStringLiteral("Подключение по SWD установлено. ");
    } else {
        if (!DAP_Connect(port))
            return false;
        DAP_JTAG_Sequence(kLineResetSequences, kLineResetBits);
        DAP_JTAG_Configure(kJtagDevices, kJtagIrLength);
        DAP_SWJ_Sequence(kSwdToJtagSelectBits, kSwdToJtagSelect);
        DAP_TransferConfigure(kIdleCycles, kWaitRetries, kMatchRetries);
        quint32 idcode = 0;
        // An IDCODE of 0 counts as a failure even when the command succeeded, since a data line
        // stuck low reads as all zeros.
        if (!DAP_JTAG_IDCODE(0, idcode) || idcode == 0) {
            emit ShowInfoMessage(kConnectFailed);
            return false;
        }
        QVector<quint32> values {0};
        if (DAP_Transfer(1, {kReqSelectWrite}, values) != kAckOk) {
            emit ShowInfoMessage(kConnectFailed);
            return false;
        }
        message = QStringLiteral("Подключение по JTAG установлено. ");
    }

    DAP_WriteABORT(kAbortClearAll);
    const QVector<quint8> powerUp {kReqSelectWrite, kReqCtrlStatWrite, kReqCtrlStatRead};
    // One slot per request: the writes send 0 and the power-up request, and slot 2 receives
    // CTRL/STAT as read back. It decides only the log line below.
    QVector<quint32> powerValues {0, armdbg::kCtrlStatPowerUpRequest, 0};
    DAP_Transfer(3, powerUp, powerValues);
    if (powerValues.at(2) & armdbg::kCtrlStatPowerBits)
        debugLine(QStringLiteral("Power up OK"));
    DAP_HostStatus(kLedConnected, kLedOn);
    DAP_HostStatus(kLedRunning, kLedOff);

    quint32 cpuid = 0;
    // A failed read does not undo the connection: with 0 the core description is empty and the
    // message names the protocol alone.
    if (!_readMemory(armdbg::kCpuid, cpuid))
        cpuid = 0;
    message += coreDescription(cpuid);
    emit ShowInfoMessage(message);
    return true;
}
