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
        return refuse(targettexts::kSwoSetupFailed, "no prescaler gives the rate");
    // Armv6-M cores have no TPIU: the bus refuses its address, and there is nothing to capture.
    if (!access.writeMemory(armdbg::kDemcr, armdbg::kDemcrTraceEnable) ||
        !access.writeMemory(swo::kTpiuSppr, swo::kTpiuSpprAsyncNrz))
        return refuse(targettexts::kNoTraceUnits, "no trace units");
    // A unit left unset, or a probe that did not take its part, would capture nothing while the
    // capture looks started.
    const bool unitsSet = access.writeMemory(swo::kTpiuAcpr, clock.prescaler - 1) &&
                          access.writeMemory(swo::kItmLar, swo::kCoreSightUnlock) &&
                          access.writeMemory(swo::kItmTcr, swo::kItmTcrValue) &&
                          access.writeMemory(swo::kItmTpr, swo::kItmTprAllUnprivileged) &&
                          access.writeMemory(swo::kItmTer, swo::kItmTerPort0) &&
                          access.writeMemory(swo::kDwtCtrl, swo::kDwtCtrlValue) &&
                          access.writeMemory(swo::kTpiuFfcr, swo::kTpiuFfcrValue);
    if (!unitsSet)
        return refuse(targettexts::kSwoSetupFailed, "a trace unit refused its setting");
    const bool probeSet = link.DAP_SWO_Transport(swo::kTransportDataCommand) && link.DAP_SWO_Mode(swo::kModeUart) &&
                          link.DAP_SWO_Baudrate(clock.probeRate) && link.DAP_SWO_Control(swo::kControlStart);
    if (!probeSet)
        return refuse(targettexts::kSwoSetupFailed, "the probe refused the capture setting");

    decoder.reset();
    debugLine(QStringLiteral("SWO wanted speed =  %1").arg(swoRateHz));
    debugLine(QStringLiteral("SWO set speed =  %1").arg(clock.probeRate));
    return true;
}

bool SwoCapture::refuse(const QString& text, const char* why)
{
    debugLine(QStringLiteral("SWO not started: %1").arg(QLatin1String(why)));
    refused = text;
    report.info(text);
    return false;
}

SwoCapture::Poll SwoCapture::poll(QString& text)
{
    QByteArray trace;
    bool answered = false;
    {
        std::lock_guard<std::mutex> locked(access.sequenceLock());
        answered = link.DAP_SWO_Data(trace);
    }
    if (!answered)
        return Poll::Failed;
    if (trace.isEmpty())
        return Poll::Idle;
    text = decoder.feed(trace);
    return Poll::Text;
}
