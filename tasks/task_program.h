#pragma once

// The program task: one step of the image's plan per turn, to flash through the loader or to
// RAM (then the core is started at the image's entry).

#include <QByteArray>
#include <QSet>

#include "tasks/erase_plan.h"
#include "tasks/task_flow.h"

struct WriteRun;

class ProgramFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    quint32 address = 0;  // the current plan step
    quint32 size = 0;
    QByteArray segmentData;
    bool moreSegments = false;  // steps follow the current one
    int nextStep = 0;
    quint32 imageSp = 0;  // a RAM image's stack pointer and entry
    quint32 imagePc = 0;
    EraseTracker erase;           // previous erase range and the blocks erased in this task
    bool blocksCompared = false;  // the chip's blocks were compared with the image
    // The loader was asked for something that may change the flash: an erase, a write, or an
    // init with options (which may erase).
    bool flashTouched = false;
    QSet<quint32> skippedBlocks;  // blocks that already hold what the program would leave
    bool loaderReady = false;     // the loader is placed and initialised

    void fetchStep();
    bool programFlashSegment();
    bool writeFlashRun(const WriteRun& write);
    // Before anything is erased, the blocks that already hold what a full program would leave
    // are skipped and the blank ones are written without an erase (tasks/task_program_skip.cpp).
    void compareBlocksWithImage();
    bool loadRamSegment();
    bool endProgram(bool pulseReset);
    bool fail(const QString& cause, const QString& detail, bool wrongLoaderNote);
    bool failFlashSegment(const QString& cause, const QString& detail);
};
