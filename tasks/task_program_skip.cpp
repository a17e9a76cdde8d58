// The program task's comparison of the chip with the image: before anything is erased, the
// blocks that already hold what a full program would leave are skipped and the blank ones are
// written without an erase.

#include "base/debug_line.h"
#include "loader/block_skip.h"
#include "loader/loader_args.h"
#include "loader/loader_session.h"
#include "tasks/task_context.h"
#include "tasks/task_program.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"

void ProgramFlow::compareBlocksWithImage()
{
    blocksCompared = true;
    if (!task.skipMatchingBlocks) {
        debugLine(QStringLiteral("Skip check off: every block is erased and written"));
        return;
    }
    // The information memory is erased and read by the loader's own rules, not in whole blocks.
    if (task.loader->selectsInfoBlock(splitLoaderArguments(task.loaderArguments))) {
        debugLine(QStringLiteral("Skip check: not used on the information memory"));
        return;
    }
    // Drawn afresh for each run, so that no image can be made to match a block it does not hold.
    const blockChecksum::Seeds seeds = blockChecksum::freshSeeds();
    const QVector<PlannedBlock> blocks = plannedBlocks(*task.loader, task.plan, task.image, seeds);
    QVector<quint64> checksums;
    if (!loaderSession.plannedChecksums(blocks, seeds, checksums)) {
        debugLine(
            QStringLiteral("Skip check: the block checksums could not be read; every block is erased and written"));
        return;
    }
    const BlockComparison comparison = compareBlocks(blocks, checksums);
    skippedBlocks = comparison.matching;
    for (const quint32 block : comparison.blank)
        erase.markErased(block, block);
    debugLine(QStringLiteral("Skip check: %1 of %2 blocks already hold the image and are skipped; %3 blank blocks "
                             "are written without an erase")
                  .arg(comparison.matching.size())
                  .arg(blocks.size())
                  .arg(comparison.blank.size()));
    report.progress(0, tasktexts::kSkippedBlocks.arg(comparison.matching.size()).arg(blocks.size()));
}
