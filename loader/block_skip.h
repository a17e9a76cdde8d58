#pragma once

#include <QSet>
#include <QVector>
#include <QtGlobal>

#include "image/block_checksum.h"
#include "loader/program_plan.h"

// Which blocks a program run can leave as they are. The program task erases whole blocks, so
// after a full program a block holds the plan's bytes where its flash steps cover it and erased
// bytes (0xFF) everywhere else. A block that already holds exactly that is skipped (neither
// erased nor written); a blank block is written without an erase. Both are decided by the keyed
// 64-bit block check (image/block_checksum.h), never by the steps' CRC-16.
struct PlannedBlock
{
    quint32 block = 0;
    quint32 address = 0;
    quint32 size = 0;
    quint64 expected = 0;  // block check after a full program
    quint64 blank = 0;     // block check of the erased block
};

// Every block the plan's flash steps touch, in ascending order, with its checks from the seeds.
QVector<PlannedBlock> plannedBlocks(const FlashLoaderInfo& loader, const ProgramPlan& plan, const ImageSegments& image,
                                    blockChecksum::Seeds seeds);

struct BlockComparison
{
    QSet<quint32> matching;  // already as a full program leaves them
    QSet<quint32> blank;     // erased, and not matching
};

// `actual` holds the chip's block check of each planned block, in the same order.
BlockComparison compareBlocks(const QVector<PlannedBlock>& blocks, const QVector<quint64>& actual);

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
