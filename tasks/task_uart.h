#pragma once

// The tasks that reach the target through its UART boot loader: read a range to a file, and
// load a RAM image and start it. One turn each.

#include <QByteArray>

#include "tasks/task_flow.h"

class UartReadFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;
};

class UartProgramFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    quint32 imagePc = 0;  // the entry: the second word of the first segment whose first two are not both 0

    bool loadImage();
    bool writeChecked(quint32 address, const QByteArray& segment);
};

// The boot loader reached: the chip reset into it, synchronised and switched to the task's rate
// (a verify over UART starts it the same way).
bool startUartBootLoader(TaskContext& context, const TaskRequest& task);
