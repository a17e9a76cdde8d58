// SWO capture as the window drives it: start, stop, and saving the captured text.

#include <QTextStream>

#include "core/Core.h"
#include "core/core_texts.h"
#include "probe/probe_texts.h"
#include "target/target_texts.h"

using namespace coretexts;

namespace {
// Why a capture with these numbers cannot start (no prescaler gives the rate), or an empty text.
QString swoRefusal(const QString& rateText, const QString& clockText, quint32& rate, quint32& clock)
{
    bool rateIsNumber = false;
    bool clockIsNumber = false;
    rate = rateText.trimmed().toUInt(&rateIsNumber);
    clock = clockText.trimmed().toUInt(&clockIsNumber);
    if (!rateIsNumber)
        return kNotANumber.arg(kSwoRateName, rateText);
    if (!clockIsNumber)
        return kNotANumber.arg(kCoreClockName, clockText);
    if (rate == 0)
        return kZeroRate;
    if (rate > clock)
        return kRateAboveClock.arg(rate).arg(clock);
    return {};
}
}  // namespace

bool Core::refuseCapture(TaskResult result, const QString& cause, bool show)
{
    if (show)
        ShowMessage(cause);
    refusedCapture = {result, cause, false};
    return false;
}

bool Core::startSwo(QString swoSpeedStr, QString cpuClkStr)
{
    refusedCapture = {};
    if (!dap.swoCapable || dap.useJtag)
        return refuseCapture(TaskResult::Failure, kNoSwoPin);
    if (isSwoRun()) {
        stopCapture();
        return false;
    }
    if (isBusy())
        return false;
    // Said before the probe is opened: a connection message must not make it look started.
    quint32 wantedRate = 0;
    quint32 cpuClock = 0;
    const QString refusal = swoRefusal(swoSpeedStr, cpuClkStr, wantedRate, cpuClock);
    if (!refusal.isEmpty())
        return refuseCapture(TaskResult::Failure, refusal);
    // The probe and the connection say why they failed.
    if (!dap.probeOpen && !dap._dapOpen())
        return refuseCapture(TaskResult::Connection,
                             dap.probeLink().busy() ? probetexts::kProbeBusy : probetexts::kProbeNotFound, false);
    const bool connected = dap._connectTarget();
    if (connected && dap._configureSwo(wantedRate, cpuClock)) {
        // The previous run may still be leaving the thread; capture keeps it running until the stop.
        workerThread.wait();
        workerThread.start(QThread::InheritPriority);
        return true;
    }
    dap._dapClose();
    if (!connected)
        return refuseCapture(TaskResult::Connection, targettexts::kConnectFailed, false);
    // The connect has just learnt that this probe has no SWO: say so already on this attempt.
    if (!dap.swoCapable)
        return refuseCapture(TaskResult::Failure, kNoSwoPin);
    return refuseCapture(TaskResult::Failure, dap.swoRefusal(), false);
}

// Stopped even when the probe was closed under the capture: the poll must end.
void Core::stopCapture()
{
    dap.tasks().endRun();
    workerThread.quit();
    workerThread.wait();
    if (dap.probeOpen)
        dap._dapClose();
}

// Line ends are CR LF on every platform (a text-mode file gives them only on Windows); a CR LF
// the target sent itself stays one line end.
void Core::saveSwoDataToFile(QString fileName, QString data)
{
    QFile file(localPathFromUrl(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << data.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
               .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
