#pragma once

// How a task ended, as the flow that ran it knows it. It travels with the task's end (kept by
// the worker's task control, then Core's taskEnded) to whoever reports the result: the class
// decides, the text is what the user reads as the result, and no text is ever searched for words.

#include <QMetaType>
#include <QString>

enum class TaskResult {
    Success,
    Failure,     // the task could not do its work, or refused it before touching the chip
    Mismatch,    // a verify found data that differ from the file
    Connection,  // no probe, the probe busy or lost, or a target that does not answer
    Stopped,     // stopped on request at a safe point
};

struct TaskOutcome
{
    TaskResult result = TaskResult::Failure;
    QString text;              // the result text or the cause; empty when nobody said anything
    bool chipTouched = false;  // something was erased or written on the chip before the end
};

Q_DECLARE_METATYPE(TaskOutcome)
