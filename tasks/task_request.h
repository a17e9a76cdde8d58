#pragma once

// What a task is asked to do: filled by a preparation on the main thread and handed to the
// worker by value when the worker starts; the flows read only the worker's copy, so nothing of
// it is written by one thread while the other reads it.

#include <QSaveFile>
#include <QString>

#include <optional>

#include "image/file_format.h"
#include "image/image_segments.h"
#include "loader/flash_loader_info.h"
#include "loader/program_plan.h"
#include "tasks/erase_plan.h"
#include "tasks/task_kind.h"

struct TaskRequest
{
    TaskKind kind = TaskNone;                 // TaskNone: nothing prepared
    const FlashLoaderInfo* loader = nullptr;  // the catalogue's entry: geometry, image, UART settings
    QString loaderArguments;
    bool loaderRead = false;  // the loader image has FlashRead: flash reads go through it
    quint32 imageSize = 0;    // data size of the firmware file (program, verify)
    quint32 address = 0;      // the range of a read
    quint32 size = 0;
    quint32 uartBaud = 0;            // the UART boot loader's rate; 0: through the debug port
    QSaveFile* output = nullptr;     // the file a read saves to
    bool skipMatchingBlocks = true;  // blocks that already hold the image are left as they are
    ImageSegments image;             // the program task's image and how it is placed
    ProgramPlan plan;

    // The command line's file forms and erase by range.
    FileFormat outputFormat = FileFormat::Hex;  // the form a read saves its data in
    std::optional<BlockRange> eraseBlocks;      // an erase of these blocks only; none: the whole flash
};
