#pragma once

// What a task does; a request names one, and TaskControl keeps the one that runs.

#include <QtGlobal>

enum TaskKind : quint32 {
    TaskNone = 0,
    TaskProgram = 1,
    TaskErase = 2,
    TaskRead = 3,
    TaskVerify = 4,
    TaskSwo = 5,
    TaskFirmwareUpdate = 6,
    TaskUartRead = 7,
    TaskUartProgram = 8,
    TaskRtt = 9,
};
