#pragma once

#include <QSet>
#include <QVector>
#include <QtGlobal>

#include "loader/program_plan.h"

// Which blocks a program run can leave as they are. The program task erases whole blocks, so
// after a full program a block holds the plan's bytes where its flash steps cover it and erased
// bytes (0xFF) everywhere else. A block that already holds exactly that is skipped (neither
// erased nor written); a blank block is written without an erase. Both are decided by the block checksum,
// never by the steps' CRC-16.
struct PlannedBlock
{
    quint32 block = 0;
    quint32 address = 0;
    quint32 size = 0;
    quint32 expected = 0;  // block checksum after a full program
    quint32 blank = 0;     // block checksum of the erased block
};

// Every block the plan's flash steps touch, in ascending order.
QVector<PlannedBlock> plannedBlocks(const FlashLoaderInfo& loader, const ProgramPlan& plan, const ImageSegments& image);

struct BlockComparison
{
    QSet<quint32> matching;  // already as a full program leaves them
    QSet<quint32> blank;     // erased, and not matching
};

// `actual` holds the chip's block checksum of each planned block, in the same order.
BlockComparison compareBlocks(const QVector<PlannedBlock>& blocks, const QVector<quint32>& actual);

// A flash range cut into the runs of consecutive blocks that are not skipped.
struct WriteRun
{
    quint32 address = 0;
    quint32 offset = 0;  // into the step's data
    quint32 size = 0;
    quint32 firstBlock = 0;
    quint32 lastBlock = 0;
};
QVector<WriteRun> runsToWrite(const FlashLoaderInfo& loader, quint32 address, quint32 size,
                              const QSet<quint32>& skipped);
