#pragma once

// What the task flows share across the loop turns of one Worker run: the task's request, as the
// worker took it over, and what the turns find out. Created at the start of the run, dropped at
// its end.

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <optional>

#include "tasks/erase_plan.h"
#include "tasks/task_outcome.h"
#include "tasks/task_request.h"

struct RunState
{
    explicit RunState(TaskRequest request) : task(std::move(request)) {}

    const TaskRequest task;
    quint32 address = 0;  // the range of the current turn: the segment or plan step
    quint32 size = 0;
    QByteArray segmentData;   // image segment of the current turn
    QByteArray readBackData;  // data read from the target in the current turn
    QString swoText;
    quint32 imageSp = 0;  // first two words of the first image segment
    quint32 imagePc = 0;
    EraseTracker erase;           // previous erase range and the blocks erased in this task
    bool blocksCompared = false;  // the program task compared the chip's blocks with the image
    // The program task asked the loader for something that may change the flash: an erase, a
    // write, or an init with options (which may erase).
    bool flashTouched = false;
    QSet<quint32> skippedBlocks;         // blocks that already hold what the program would leave
    bool loaderReady = false;            // the loader is placed and initialised
    bool loaderTookRam = false;          // the loader was written to the target's RAM in this run
    std::optional<bool> mainFlashOnBus;  // the chip lets main flash be read on the bus (asked once)
    bool resultOk = true;                // no mismatch or error yet
    bool moreSegments = false;           // the image reader has more segments after the current one
    int nextStep = 0;                    // the program task's next step of its plan
    quint16 crcRegister = 0;             // unfinished CRC-16 register of the data read back
    bool uartStarted = false;            // the UART boot loader was synchronised in this run
    QFile firmwareImage;                 // probe firmware update image
    TaskOutcome outcome;                 // how the task ended; until a flow says otherwise, a failure

    void end(TaskResult result, const QString& text)
    {
        outcome.result = result;
        outcome.text = text;
    }

    // Where a verify found the chip differ from the file: the differing byte at the lowest
    // address, and how many differ in all.
    struct Difference
    {
        quint32 address = 0;
        quint8 fileByte = 0;
        std::optional<quint8> chipByte;  // none: the chip gave nothing there
    };
    std::optional<Difference> firstDifference;
    qint64 differingBytes = 0;
};
