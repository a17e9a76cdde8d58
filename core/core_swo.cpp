// SWO capture as the window drives it: start, stop, and saving the captured text.

#include <QTextStream>

#include "core/Core.h"

namespace {
const QString kNoSwoPin = QStringLiteral("В режиме JTAG вывод SWO недоступен");
}

bool Core::startSwo(QString swoSpeedStr, QString cpuClkStr)
{
    const quint32 wantedRate = swoSpeedStr.toUInt();
    const quint32 cpuClock = cpuClkStr.toUInt();
    if (!dap.swoCapable || dap.useJtag) {
        ShowMessage(kNoSwoPin);
        return false;
    }
    if (isSwoRun()) {
        // Stopped even when the probe was closed under the capture: the poll must end.
        dap.runFlag = false;
        workerThread.quit();
        workerThread.wait();
        if (dap.probeOpen)
            dap._dapClose();
        return false;
    }
    if (isBusy())
        return false;
    if (!dap.probeOpen && !dap._dapOpen())
        return false;
    const bool connected = dap._connectTarget();
    if (connected && dap._configureSwo(wantedRate, cpuClock)) {
        // The previous run may still be leaving the thread; capture keeps it running until the stop.
        workerThread.wait();
        workerThread.start(QThread::InheritPriority);
        return true;
    }
    // The connect has just learnt that this probe has no SWO: say so already on this attempt.
    if (connected && !dap.swoCapable)
        ShowMessage(kNoSwoPin);
    dap._dapClose();
    return false;
}

void Core::saveSwoDataToFile(QString fileName, QString data)
{
    QFile file(localPathFromUrl(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << data;
}
