#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "loader/crc16_register.h"
#include "tasks/erase_plan.h"

// State of one Worker run, shared by the turns of a flow and dropped at the run's end.
struct RunState
{
    QByteArray segmentData;
    QByteArray readBack;
    QString swoText;
    quint32 imageSp = 0;
    quint32 imagePc = 0;
    EraseTracker erase;              // previous erase range and the erased-block set
    bool loaderReady = false;
    bool resultOk = true;
    bool moreSegments = false;
    Crc16Register crc;
    bool uartStarted = false;
    QFile firmwareFile;
};
