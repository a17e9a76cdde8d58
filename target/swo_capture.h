#pragma once

// SWO capture on the probe side: the target's trace units and the probe's capture set up for a
// rate, then one poll of trace bytes after another, turned into text. The set-up runs on the
// main thread before the worker starts; the polls run on the worker thread.

#include <QString>
#include <QtGlobal>

#include "target/swo.h"
#include "target/task_report.h"

class DapLink;
class TargetAccess;

class SwoCapture
{
public:
    SwoCapture(DapLink& probeLink, TargetAccess& targetAccess, TaskReport taskReport);

    // False, touching nothing, when no prescaler gives the rate; false with a message when the
    // core has no trace units.
    bool start(quint32 swoRateHz, quint32 cpuClockHz);
    // One poll under the target-access lock: false when the probe had no trace bytes, otherwise
    // the text they carry (empty when they were all ITM headers).
    bool poll(QString& text);

private:
    DapLink& link;
    TargetAccess& access;
    TaskReport report;
    swo::TextDecoder decoder;  // a character split between two polls is completed by the next
};
