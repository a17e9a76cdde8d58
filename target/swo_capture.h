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

    // False with a message when no prescaler gives the rate (touching nothing), the core has no
    // trace units, or a trace unit or the probe refused its setting.
    bool start(quint32 swoRateHz, quint32 cpuClockHz);
    // The message of the last start that failed.
    const QString& refusal() const { return refused; }

    // One poll under the target-access lock. Text: the text the trace bytes carry (empty when
    // they were all ITM headers); Idle: the probe held no trace bytes; Failed: it did not answer.
    enum class Poll { Text, Idle, Failed };
    Poll poll(QString& text);

private:
    bool refuse(const QString& text, const char* why);

    DapLink& link;
    TargetAccess& access;
    TaskReport report;
    QString refused;
    swo::TextDecoder decoder;  // a character split between two polls is completed by the next
};
