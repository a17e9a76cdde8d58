#pragma once

// Where a target-side operation sends its progress and its messages for the user: the worker's
// ShowProgress and ShowInfoMessage signals, emitted on the thread that runs the operation.

#include <QString>
#include <functional>

struct TaskReport
{
    std::function<void(char percent, const QString& text)> progress;
    std::function<void(const QString& message)> info;
};
