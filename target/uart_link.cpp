// The five operations of the UART boot loader link. Each switches the probe's UART bridge on
// at its start and off at its end.

#include <QElapsedTimer>
#include <QThread>

#include "core/debug_line.h"
#include "probe/arm_debug.h"
#include "target/uart_protocol.h"
#include "tasks/cmsisdap.h"
#include "tasks/task_texts.h"

namespace {

// Progress during synchronising is attempt / 10, which reaches 100 exactly at attempt 1000. The
// pauses alone add up to 10 s before the operation gives up.
constexpr int kSyncAttempts = 1000;
constexpr unsigned long kSyncPauseMs = 10;
constexpr unsigned long kSetSpeedAnswerMs = 100;
constexpr unsigned long kRunAnswerMs = 50;
// Sleep between two reads of the probe's UART state, so the wait loops do not flood the probe with
// requests.
constexpr unsigned long kStatePollMs = 5;
constexpr unsigned long kMemoryAnswerMs = 50;
// A piece of 128 bytes takes 0.14 s each way at 9600 baud; a probe that has not raised the
// answer flag after this long has lost the answer (or is gone).
constexpr qint64 kStateWaitLimitMs = 3000;
constexpr quint8 kBridgeOn = 1;
constexpr quint8 kBridgeOff = 0;

// Computed from what is left, so a partial percent counts as done: at 256 of 300, 44 remain, 4400
// / 300 gives 14 and the result is 86. Widening to 64 bits matters once left * 100 exceeds 32
// bits, at about 43 million bytes.
int percentDone(quint32 done, quint32 total)
{
    const quint32 left = total - done;
    return 100 - static_cast<int>(static_cast<quint64>(left) * 100 / total);
}

}  // namespace

void cmsisdap::uartBridge(bool on) { DAP_UartSetup(on ? kBridgeOn : kBridgeOff, uartLinkBaud); }

// False means either the busy bit never cleared or the answer bit never rose, each within its own
// 3 s limit. The caller cannot tell which phase failed.
bool cmsisdap::uartWaitForAnswer()
{
    QElapsedTimer waited;
    waited.start();
    while (DAP_UartState() & uartboot::kStateBusy) {
        if (waited.elapsed() > kStateWaitLimitMs)
            return false;
        QThread::msleep(kStatePollMs);
    }
    QThread::msleep(kMemoryAnswerMs);
    // Restarted so that time spent busy does not count against the wait for the answer.
    waited.restart();
    while (!(DAP_UartState() & uartboot::kStateAnswerReady)) {
        if (waited.elapsed() > kStateWaitLimitMs)
            return false;
        QThread::msleep(kStatePollMs);
    }
    return true;
}

// Relies on the caller having switched the bridge on, since a transfer sends many pieces under one
// switch-on. An empty return stands for a timeout and can never pass as a confirmed answer.
QByteArray cmsisdap::uartMemoryCommand(const QByteArray& request)
{
    DAP_UartWrite(request);
    if (!uartWaitForAnswer()) {
        debugLine(QStringLiteral("UART answer flag not raised within %1 ms").arg(kStateWaitLimitMs));
        return {};
    }
    return DAP_UartRead();
}

// For commands sent singly: it switches the bridge on and off itself, so it must not be called
// inside a memory transfer, whose remaining pieces would then find the bridge off.
QByteArray cmsisdap::uartShortCommand(const QByteArray& request, unsigned long answerMs)
{
    uartBridge(true);
    DAP_UartWrite(request);
    QThread::msleep(answerMs);
    const QByteArray answer = DAP_UartRead();
    uartBridge(false);
    return answer;
}

bool cmsisdap::_uartSync(quint32 baud)
{
    uartLinkBaud = baud;
    debugLine(QStringLiteral("Baud =  %1").arg(baud));
    uartBridge(true);
    bool synchronised = false;
    // The answer is checked after every sync byte, so the loop ends on the first CR LF received
    // and sends nothing more.
    for (int attempt = 1; attempt <= kSyncAttempts && !synchronised; ++attempt) {
        emit ShowProgress(static_cast<char>(attempt / 10), QStringLiteral("Синхронизация с загрузчиком"));
        DAP_UartWrite(uartboot::encodeSync());
        QThread::msleep(kSyncPauseMs);
        synchronised = uartboot::isSynchronised(DAP_UartRead());
    }
    uartBridge(false);
    if (!synchronised) {
        emit ShowProgress(0, QStringLiteral("Не удалось синхронизоваться"));
        return false;
    }
    debugLine(QStringLiteral("Sync OK"));
    emit ShowProgress(100, QStringLiteral("Синхронизация завершена"));
    return true;
}

// uartLinkBaud changes only after a confirmed answer. A refused or lost request leaves the old
// rate in use for the next operation.
bool cmsisdap::_uartSetSpeed(quint32 baud)
{
    const QByteArray answer = uartShortCommand(uartboot::encodeSetBaud(baud), kSetSpeedAnswerMs);
    if (!uartboot::isConfirmed(answer, uartboot::kSetBaud)) {
        debugLine(QStringLiteral("Can't set speed  %1").arg(baud));
        emit ShowProgress(0, QStringLiteral("Не удалось задать скорость обмена = ") + QString::number(baud));
        return false;
    }
    uartLinkBaud = baud;
    debugLine(QStringLiteral("Uart speed changed to  %1").arg(baud));
    return true;
}

QByteArray cmsisdap::_uartReadMemory(quint32 address, quint32 length)
{
    emit ShowProgress(0, tasktexts::kReadingMemory);
    uartBridge(true);
    QByteArray result;
    // A length of 300 is read as 128, 128 and 44 bytes, with progress 0, 43 and 86. The first
    // unconfirmed piece ends the loop, leaving only the contiguous bytes before it in the result.
    for (const uartboot::Piece& piece : uartboot::planPieces(address, length)) {
        emit ShowProgress(static_cast<char>(percentDone(piece.offset, length)), QString());
        QByteArray data;
        if (!uartboot::readAnswerData(uartMemoryCommand(uartboot::encodeRead(piece.address, piece.count)),
                                      piece.count, data)) {
            debugLine(QStringLiteral("UART read not confirmed at %1").arg(piece.address, 0, 16));
            emit ShowInfoMessage(QStringLiteral("Не удалось прочитать все данные"));
            break;
        }
        result.append(data);
    }
    emit ShowProgress(100, QString());
    uartBridge(false);
    return result;
}

bool cmsisdap::_uartWriteMemory(quint32 address, const QByteArray& bytes)
{
    emit ShowProgress(0, QString());
    uartBridge(true);
    const quint32 total = static_cast<quint32>(bytes.size());
    for (const uartboot::Piece& piece : uartboot::planPieces(address, total)) {
        emit ShowProgress(static_cast<char>(percentDone(piece.offset, total)), QString());
        const QByteArray data = bytes.mid(static_cast<int>(piece.offset), static_cast<int>(piece.count));
        // Nothing is retried or undone: an unconfirmed piece ends the write with the earlier
        // pieces already in the target's memory.
        if (!uartboot::isConfirmed(uartMemoryCommand(uartboot::encodeWrite(piece.address, data)),
                                   uartboot::kMemoryDone)) {
            debugLine(QStringLiteral("UART write not confirmed at %1").arg(piece.address, 0, 16));
            emit ShowInfoMessage(QStringLiteral("Не удалось загрузить все данные"));
            emit ShowProgress(0, QString());
            uartBridge(false);
            return false;
        }
    }
    uartBridge(false);
    emit ShowProgress(100, QString());
    return true;
}

bool cmsisdap::_uartRun(quint32 address)
{
    const QByteArray answer = uartShortCommand(uartboot::encodeRun(address), kRunAnswerMs);
    if (!uartboot::isConfirmed(answer, uartboot::kRun))
        return false;
    debugLine("Run from " + armdbg::hexWord(address));
    return true;
}
