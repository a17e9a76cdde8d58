// SWO capture on the probe side: the trace-unit set-up and one polling step of the worker.

#include <QThread>

#include "core/debug_line.h"
#include "probe/arm_debug.h"
#include "target/swo.h"
#include "tasks/cmsisdap.h"

namespace {
constexpr unsigned long kIdlePollMs = 10;
const QString kNoTraceUnits = QStringLiteral("У этого ядра нет блоков ITM и TPIU: SWO недоступен");
}

bool cmsisdap::_configureSwo(quint32 swoRateHz, quint32 cpuClockHz)
{
    swo::Clock clock;
    if (!probeOpen || !swoCapable || useJtag || !swo::clockFor(swoRateHz, cpuClockHz, clock))
        return false;
    _writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable);
    // Armv6-M cores have no TPIU: the bus refuses its address, and there is nothing to capture.
    if (!_writeMemory(swo::kTpiuSppr, swo::kTpiuSpprAsyncNrz)) {
        emit ShowInfoMessage(kNoTraceUnits);
        return false;
    }
    _writeMemory(swo::kTpiuAcpr, clock.prescaler - 1);
    _writeMemory(swo::kItmLar, swo::kCoreSightUnlock);
    _writeMemory(swo::kItmTcr, swo::kItmTcrValue);
    _writeMemory(swo::kItmTpr, swo::kItmTprAllUnprivileged);
    _writeMemory(swo::kItmTer, swo::kItmTerPort0);
    _writeMemory(swo::kDwtCtrl, swo::kDwtCtrlValue);
    _writeMemory(swo::kTpiuFfcr, swo::kTpiuFfcrValue);

    DAP_SWO_Transport(swo::kTransportDataCommand);
    DAP_SWO_Mode(swo::kModeUart);
    DAP_SWO_Baudrate(clock.probeRate);
    DAP_SWO_Control(swo::kControlStart);

    swoText.reset();
    currentTaskKind = TaskSwo;
    runFlag = true;
    debugLine(QStringLiteral("SWO wanted speed =  %1").arg(swoRateHz));
    debugLine(QStringLiteral("SWO set speed =  %1").arg(clock.probeRate));
    return true;
}

bool cmsisdap::taskSwoTurn(RunState&)
{
    QByteArray trace;
    {
        std::lock_guard<std::mutex> locked(access.sequenceLock());
        trace = DAP_SWO_Data();
    }
    if (trace.isEmpty())
        QThread::msleep(kIdlePollMs);
    else
        emit ShowSwoData(swoText.feed(trace));
    return true;     // capture goes on until the main thread clears the run flag
}
