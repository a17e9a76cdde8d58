// SWO capture on the probe side: the trace-unit set-up and one poll of the probe.

#include "target/swo_capture.h"

#include <utility>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/target_texts.h"

SwoCapture::SwoCapture(DapLink& probeLink, TargetAccess& targetAccess, TaskReport taskReport)
    : link(probeLink), access(targetAccess), report(std::move(taskReport))
{}

bool SwoCapture::start(quint32 swoRateHz, quint32 cpuClockHz)
{
    swo::Clock clock;
    if (!swo::clockFor(swoRateHz, cpuClockHz, clock))
        return false;
    access.writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable);
    // Armv6-M cores have no TPIU: the bus refuses its address, and there is nothing to capture.
    if (!access.writeMemory(swo::kTpiuSppr, swo::kTpiuSpprAsyncNrz)) {
        report.info(targettexts::kNoTraceUnits);
        return false;
    }
    access.writeMemory(swo::kTpiuAcpr, clock.prescaler - 1);
    access.writeMemory(swo::kItmLar, swo::kCoreSightUnlock);
    access.writeMemory(swo::kItmTcr, swo::kItmTcrValue);
    access.writeMemory(swo::kItmTpr, swo::kItmTprAllUnprivileged);
    access.writeMemory(swo::kItmTer, swo::kItmTerPort0);
    access.writeMemory(swo::kDwtCtrl, swo::kDwtCtrlValue);
    access.writeMemory(swo::kTpiuFfcr, swo::kTpiuFfcrValue);

    link.DAP_SWO_Transport(swo::kTransportDataCommand);
    link.DAP_SWO_Mode(swo::kModeUart);
    link.DAP_SWO_Baudrate(clock.probeRate);
    link.DAP_SWO_Control(swo::kControlStart);

    decoder.reset();
    debugLine(QStringLiteral("SWO wanted speed =  %1").arg(swoRateHz));
    debugLine(QStringLiteral("SWO set speed =  %1").arg(clock.probeRate));
    return true;
}

bool SwoCapture::poll(QString& text)
{
    QByteArray trace;
    {
        std::lock_guard<std::mutex> locked(access.sequenceLock());
        trace = link.DAP_SWO_Data();
    }
    if (trace.isEmpty())
        return false;
    text = decoder.feed(trace);
    return true;
}
