// The five operations of the UART boot loader link.

#include <QElapsedTimer>
#include <QThread>
#include <utility>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/probe_texts.h"
#include "target/target_texts.h"
#include "target/uart_boot_link.h"
#include "target/uart_protocol.h"

namespace {

// With a 10 ms pause after each sync byte, a silent boot loader is tried for at least 10 s. sync()
// shows attempt / 10 as its percentage, so this count and that divisor must change together.
constexpr int kSyncAttempts = 1000;
constexpr unsigned long kSyncPauseMs = 10;
// The short commands sleep a fixed time before collecting their answer; only memory commands poll
// the probe's state flags.
constexpr unsigned long kSetSpeedAnswerMs = 100;
constexpr unsigned long kRunAnswerMs = 50;
constexpr unsigned long kStatePollMs = 5;
constexpr unsigned long kMemoryAnswerMs = 50;
// A piece of 128 bytes takes 0.14 s each way at 9600 baud; a probe that has not raised the
// answer flag after this long has lost the answer (or is gone).
constexpr qint64 kStateWaitLimitMs = 3000;
constexpr quint8 kBridgeOn = 1;
constexpr quint8 kBridgeOff = 0;

// Truncating the remaining share rounds the result up: 128 of 300 leaves 172, 17200 / 300 gives
// 57, so 43 is shown. The 64-bit product keeps large ranges from overflowing. total must not be
// zero, which holds here because an empty range has no pieces.
int percentDone(quint32 done, quint32 total)
{
    const quint32 left = total - done;
    return 100 - static_cast<int>(static_cast<quint64>(left) * 100 / total);
}

}  // namespace

UartBootLink::UartBootLink(DapLink& probeLink, TaskReport taskReport) : link(probeLink), report(std::move(taskReport))
{}

bool UartBootLink::bridge(bool on)
{
    if (link.DAP_UartSetup(on ? kBridgeOn : kBridgeOff, linkBaud))
        return true;
    debugLine(QStringLiteral("UART bridge not switched %1").arg(on ? QStringLiteral("on") : QStringLiteral("off")));
    return false;
}

// Waits for the busy bit to clear, pauses, then waits for the answer bit. The timer restarts in
// between, so each phase has the full 3 s and a failing command can block for over 6 s.
bool UartBootLink::waitForAnswer()
{
    QElapsedTimer waited;
    waited.start();
    while (link.DAP_UartState() & uartboot::kStateBusy) {
        if (waited.elapsed() > kStateWaitLimitMs)
            return false;
        QThread::msleep(kStatePollMs);
    }
    QThread::msleep(kMemoryAnswerMs);
    waited.restart();
    while (!(link.DAP_UartState() & uartboot::kStateAnswerReady)) {
        if (waited.elapsed() > kStateWaitLimitMs)
            return false;
        QThread::msleep(kStatePollMs);
    }
    return true;
}

// The bridge must already be on. A timeout returns an empty array, which the confirmation checks
// reject like a wrong answer, so callers need no separate timeout path.
QByteArray UartBootLink::memoryCommand(const QByteArray& request)
{
    link.DAP_UartWrite(request);
    if (!waitForAnswer()) {
        debugLine(QStringLiteral("UART answer flag not raised within %1 ms").arg(kStateWaitLimitMs));
        return {};
    }
    return link.DAP_UartRead();
}

QByteArray UartBootLink::shortCommand(const QByteArray& request, unsigned long answerMs)
{
    if (!bridge(true))
        return {};
    link.DAP_UartWrite(request);
    QThread::msleep(answerMs);
    const QByteArray answer = link.DAP_UartRead();
    bridge(false);
    return answer;
}

bool UartBootLink::sync(quint32 baud)
{
    linkBaud = baud;
    debugLine(QStringLiteral("Baud =  %1").arg(baud));
    bool synchronised = false;
    const bool bridged = bridge(true);
    for (int attempt = 1; bridged && attempt <= kSyncAttempts && !synchronised; ++attempt) {
        report.progress(static_cast<char>(attempt / 10), targettexts::kUartSyncing);
        link.DAP_UartWrite(uartboot::encodeSync());
        QThread::msleep(kSyncPauseMs);
        synchronised = uartboot::isSynchronised(link.DAP_UartRead());
    }
    bridge(false);
    if (!synchronised) {
        report.progress(0, targettexts::kUartSyncFailed);
        return false;
    }
    debugLine(QStringLiteral("Sync OK"));
    report.progress(100, targettexts::kUartSynced);
    return true;
}

bool UartBootLink::setSpeed(quint32 baud)
{
    const QByteArray answer = shortCommand(uartboot::encodeSetBaud(baud), kSetSpeedAnswerMs);
    if (!uartboot::isConfirmed(answer, uartboot::kSetBaud)) {
        debugLine(QStringLiteral("Can't set speed  %1").arg(baud));
        report.progress(0, targettexts::kUartSpeedFailed + QString::number(baud));
        return false;
    }
    linkBaud = baud;
    debugLine(QStringLiteral("Uart speed changed to  %1").arg(baud));
    return true;
}

QByteArray UartBootLink::readMemory(quint32 address, quint32 length)
{
    report.progress(0, probetexts::kReadingMemory);
    QByteArray result;
    if (!bridge(true)) {
        report.info(targettexts::kUartNotAllRead);
        return result;
    }
    for (const uartboot::Piece& piece : uartboot::planPieces(address, length)) {
        report.progress(static_cast<char>(percentDone(piece.offset, length)), QString());
        QByteArray data;
        if (!uartboot::readAnswerData(memoryCommand(uartboot::encodeRead(piece.address, piece.count)), piece.count,
                                      data)) {
            debugLine(QStringLiteral("UART read not confirmed at %1").arg(piece.address, 0, 16));
            report.info(targettexts::kUartNotAllRead);
            break;
        }
        result.append(data);
    }
    report.progress(100, QString());
    bridge(false);
    return result;
}

bool UartBootLink::writeMemory(quint32 address, const QByteArray& bytes)
{
    report.progress(0, QString());
    if (!bridge(true))
        return false;
    const quint32 total = static_cast<quint32>(bytes.size());
    for (const uartboot::Piece& piece : uartboot::planPieces(address, total)) {
        report.progress(static_cast<char>(percentDone(piece.offset, total)), QString());
        const QByteArray data = bytes.mid(static_cast<int>(piece.offset), static_cast<int>(piece.count));
        if (!uartboot::isConfirmed(memoryCommand(uartboot::encodeWrite(piece.address, data)), uartboot::kMemoryDone)) {
            debugLine(QStringLiteral("UART write not confirmed at %1").arg(piece.address, 0, 16));
            report.info(targettexts::kUartWriteIncomplete);
            report.progress(0, QString());
            bridge(false);
            return false;
        }
    }
    bridge(false);
    report.progress(100, QString());
    return true;
}

bool UartBootLink::run(quint32 address)
{
    const QByteArray answer = shortCommand(uartboot::encodeRun(address), kRunAnswerMs);
    if (!uartboot::isConfirmed(answer, uartboot::kRun))
        return false;
    debugLine("Run from " + armdbg::hexWord(address));
    return true;
}
