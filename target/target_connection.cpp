#include "target/target_connection.h"

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_names.h"
#include "target/target_texts.h"

using namespace dap;

namespace {

// Two JTAG sequences: 6 clocks with TMS and TDI high, then (from the zero bytes after them)
// 64 clocks with TMS and TDI low.
constexpr quint8 kLineResetSequences = 2;
const QByteArray kLineResetBits = QByteArray::fromHex("46ff");

constexpr quint8 kSwdToJtagSelectBits = 16;
// The 16-bit select value 0xE73C with its low byte first, since SWJ sequences shift out the lowest
// bit first.
const QByteArray kSwdToJtagSelect = QByteArray::fromHex("3ce7");

constexpr quint8 kIdleCycles = 0;
constexpr quint16 kWaitRetries = 100;
constexpr quint16 kMatchRetries = 0;
constexpr quint8 kSwdTurnaroundOne = 0;
constexpr quint8 kJtagDevices = 1;
constexpr quint8 kJtagIrLength = 4;

constexpr quint8 kPinReset = 0x80;  // nRESET in DAP_SWJ_Pins
constexpr quint32 kResetPinWaitUs = 1000;
// nRESET is held low for 30 ms. The pin wait of DAP_SWJ_Pins only bounds how long the probe waits
// for the line to reach the level, so the hold is the probe's own delay.
constexpr quint16 kResetHoldUs = 30000;

}  // namespace

TargetConnection::TargetConnection(DapLink& dapLink, TargetAccess& targetAccess, State connectionState,
                                   std::function<void(const QString&)> informUser)
    : link(dapLink), access(targetAccess), state(connectionState), inform(std::move(informUser))
{}

void TargetConnection::setInterface(bool jtag, quint32 clockHz)
{
    state.jtag = jtag;
    debugLine(jtag ? QStringLiteral("Set JTAG interface") : QStringLiteral("Set SWD interface"));
    state.clockHz = clockHz;
    debugLine(QStringLiteral("Set interface speed = %1").arg(clockHz));
}

// The flag follows the port, not the handshake: if connect() fails later it stays true, so leave()
// still disconnects.
bool TargetConnection::connectPort(quint8 port) { return state.connected = link.DAP_Connect(port); }

// The flag is cleared whatever the probe answers: nothing is used as connected after it.
void TargetConnection::disconnect()
{
    link.DAP_Disconnect();
    state.connected = false;
}

bool TargetConnection::connect()
{
    if (!state.probeOpen)
        return false;
    const quint8 capabilities = link.DAP_Info(kInfoCapabilities);
    state.swoCapable = (capabilities & (kCapabilitySwoUart | kCapabilitySwoManchester)) != 0;
    // A probe that refuses the rate keeps a rate of its own; the identification read below shows
    // whether the wire works at it.
    link.DAP_SWJ_Clock(state.clockHz);
    const quint8 port = state.jtag ? kPortJtag : kPortSwd;
    if (!connectPort(port))
        return false;

    QString message;
    if (port == kPortSwd) {
        // Without its WAIT retries and turnaround the port would fail later, mid-task.
        const bool configured = link.DAP_JTAG_Sequence(kLineResetSequences, kLineResetBits) &&
                                link.DAP_TransferConfigure(kIdleCycles, kWaitRetries, kMatchRetries) &&
                                link.DAP_SWD_Configure(kSwdTurnaroundOne) &&
                                link.DAP_SWJ_Sequence(kJtagToSwdBits, jtagToSwdSequence());
        if (!configured || readId() != kAckOk) {
            inform(targettexts::kConnectFailed);
            return false;
        }
        message = targettexts::kConnectedSwd;
    } else {
        if (!connectPort(port))
            return false;
        const bool configured = link.DAP_JTAG_Sequence(kLineResetSequences, kLineResetBits) &&
                                link.DAP_JTAG_Configure(kJtagDevices, kJtagIrLength) &&
                                link.DAP_SWJ_Sequence(kSwdToJtagSelectBits, kSwdToJtagSelect) &&
                                link.DAP_TransferConfigure(kIdleCycles, kWaitRetries, kMatchRetries);
        quint32 idcode = 0;
        if (!configured || !link.DAP_JTAG_IDCODE(0, idcode) || idcode == 0) {
            inform(targettexts::kConnectFailed);
            return false;
        }
        QVector<quint32> values{0};
        if (link.DAP_Transfer(1, {kReqSelectWrite}, values) != kAckOk) {
            inform(targettexts::kConnectFailed);
            return false;
        }
        message = targettexts::kConnectedJtag;
    }

    // Sticky flags a refused abort leaves fail the power-up read below, which is what tells.
    link.DAP_WriteABORT(kAbortClearAll);
    const QVector<quint8> powerUp{kReqSelectWrite, kReqCtrlStatWrite, kReqCtrlStatRead};
    QVector<quint32> powerValues{0, armdbg::kCtrlStatPowerUpRequest, 0};
    link.DAP_Transfer(3, powerUp, powerValues);
    if (powerValues.at(2) & armdbg::kCtrlStatPowerBits)
        debugLine(QStringLiteral("Power up OK"));
    // The lights only show the state: a probe without them still works.
    link.DAP_HostStatus(kLedConnected, kLedOn);
    link.DAP_HostStatus(kLedRunning, kLedOff);

    quint32 id = 0;
    if (!access.readMemory(armdbg::kCpuid, id))
        id = 0;
    cpuid = id;
    access.setAutoIncrementWindow(autoIncrementWindow(id));
    message += coreDescription(id);
    inform(message);
    return true;
}

void TargetConnection::leave()
{
    if (!state.connected)
        return;
    access.writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable);
    // Ends with DEMCR at 0: trace is off and no vector catch is left to halt the core.
    access.writeMemory(armdbg::kDemcr, 0);
    // Leaving goes on whatever the probe answers: the probe is closed next, and nothing depends
    // on the target's state after it.
    QVector<quint32> values{0};
    // Writing 0 to CTRL/STAT withdraws the power-up requests. It follows the memory writes, which
    // need the debug domain powered.
    link.DAP_Transfer(1, {kReqCtrlStatWrite}, values);
    link.leaveTargetInJtag();
    disconnect();
}

void TargetConnection::reset()
{
    link.DAP_SWJ_Pins(0, kPinReset, kResetPinWaitUs);
    link.DAP_Delay(kResetHoldUs);
    link.DAP_SWJ_Pins(kPinReset, kPinReset, kResetPinWaitUs);
    debugLine(QStringLiteral("Reset target"));
}

quint8 TargetConnection::readId()
{
    QVector<quint32> values{0};
    return link.DAP_Transfer(1, {kReqDpidrRead}, values);
}

// The switch selected SWD, so that is the port connected. A switch the probe refused shows in
// the identification read and in the reset the second attempt makes next.
bool TargetConnection::reselectSwd()
{
    const bool switched = link.DAP_SWJ_Sequence(kJtagToSwdBits, jtagToSwdSequence());
    disconnect();
    if (!switched || !connectPort(kPortSwd))
        return false;
    debugLine("Read ID = " + QString::number(readId()));
    return true;
}

// The connect again says whether the port came back.
void TargetConnection::resynchronise()
{
    // Unlike leave(), this writes no target registers and ignores the connected flag, as the
    // target may no longer answer. The outcome of connect() is not returned, though the user is
    // informed as on any connection.
    link.leaveTargetInJtag();
    disconnect();
    connect();
}
