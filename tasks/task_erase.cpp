/*
 * Runs an erase task from start to finish in a single turn. It writes the loader to the target and
 * resolves its layout, then takes one of two paths: a request with a block range erases just those
 * blocks, and one without erases the whole flash, either in the loader's init or block by block.
 * Both paths finish with the loader's sign-off and hand back a failure text, where an empty text
 * means success. Once the loader write has been tried, every outcome passes through the same
 * closing steps before the result is reported.
 */
#include "tasks/task_erase.h"

#include "base/debug_line.h"
#include "loader/block_map.h"
#include "loader/loader_session.h"
#include "loader/loader_texts.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"

using namespace tasktexts;

namespace {
// The blocks as the progress lines name them, with the bytes they hold.
QString blocksText(const FlashLoaderInfo& loader, const BlockRange& blocks)
{
    // The end is exclusive and summed in 64 bits: a last block at 0xFFFFF000 of 0x1000 bytes ends
    // at 0x100000000, where a 32-bit sum would wrap to 0.
    const ByteRange bytes{blockAddress(loader, blocks.first),
                          quint64(blockAddress(loader, blocks.last)) + blockSize(loader, blocks.last)};
    const QString range = rangeText(bytes);
    return blocks.first == blocks.last ? kOneBlock.arg(blocks.first).arg(range)
                                       : kBlocks.arg(blocks.first).arg(blocks.last).arg(range);
}

}  // namespace

bool EraseFlow::turn()
{
    if (context.abandonUnpreparedTask(task))
        return false;
    report.progress(0, loadertexts::kWritingLoader);
    debugLine(QStringLiteral("--- Start erase task ---"));
    const bool loaderWritten = loaderSession.writeSegments(true);
    report.progress(30, kErasing);

    // An empty failure is the success mark tested at the end, so each failing branch must fill it.
    // A message, when set, replaces it as the task's result text.
    QString failure;
    QString message;
    QString erased = kErased;
    if (!loaderWritten) {
        debugLine(QStringLiteral("Error writing the loader"));
        failure = kEraseInitFailed;
    } else if (!loaderSession.resolveLayout()) {
        debugLine(QStringLiteral("Error in loader layout"));
        failure = kEraseInitFailed;
        message = kWrongLoader;
    } else if (task.eraseBlocks) {
        failure = eraseBlockRange(message, erased);
    } else {
        // The loader's init may erase everything at once.
        ending.chipTouched = true;
        // Two results count as good: RESULT_ERASE_DONE skips the block erase, while RESULT_OK
        // means the blocks still have to be erased below.
        const quint8 result = context.initLoader(task, true);
        if (result == RESULT_ERASE_DONE) {
            debugLine(QStringLiteral("Full FLASH erase done"));
            report.progress(100, kErased);
            failure = signoffFailure();
        } else if (result == RESULT_OK) {
            report.progress(60, kErasing);
            // The catalogue takes no description without blocks.
            const quint32 totalBlocks = task.loader->totalBlocks;
            debugLine("Erase from 0 to" + QString::number(totalBlocks - 1));
            // Both ends are inclusive: 128 blocks are erased as 0 to 127.
            if (loaderSession.erase(0, totalBlocks - 1, {})) {
                report.progress(100, kErased);
                failure = signoffFailure();
            } else {
                failure = kEraseFailed;
                debugLine(QStringLiteral("Error in _flashErase"));
            }
        } else {
            debugLine(QStringLiteral("Error in _flashInit"));
            failure = kEraseInitFailed;
            message = kWrongLoader;
        }
    }

    context.closeLoaderImage();
    context.control.endRun();
    // The reset needs the probe, so it comes before the session is closed.
    connection.reset();
    probeSession.close();
    debugLine(QStringLiteral("--- Stop erase task ---"));
    // The outcome goes out last: it is what the user reads.
    if (!failure.isEmpty()) {
        report.progress(0, failure);
        if (!message.isEmpty())
            report.info(message);
        // The wrong loader, when that is the likely cause, is what the user should read.
        end(TaskResult::Failure, message.isEmpty() ? failure : message);
    } else {
        end(TaskResult::Success, erased);
    }
    context.reportLostProbe(ending);
    return false;
}

// Call it only when the request holds a block range, since the range is dereferenced unchecked.
QString EraseFlow::eraseBlockRange(QString& message, QString& erased)
{
    if (context.initLoader(task, false) != RESULT_OK) {
        debugLine(QStringLiteral("Error in _flashInit"));
        message = kWrongLoader;
        return kEraseInitFailed;
    }
    const BlockRange& blocks = *task.eraseBlocks;
    const QString named = blocksText(*task.loader, blocks);
    report.progress(60, kErasingBlocks.arg(named));
    debugLine(QStringLiteral("Erase from %1 to %2").arg(blocks.first).arg(blocks.last));
    // Set only now because this init was asked for no erase, and ahead of the call because a
    // failed erase may already have cleared some blocks.
    ending.chipTouched = true;
    if (!loaderSession.erase(blocks.first, blocks.last, {})) {
        debugLine(QStringLiteral("Error in _flashErase"));
        return kEraseFailed;
    }
    erased = kErasedBlocks.arg(named);
    report.progress(100, erased);
    return signoffFailure();
}

// The sign-off ends the loader's work on the flash (keys, clocks): an erase it did not end is
// no finished erase.
QString EraseFlow::signoffFailure() { return loaderSession.signoff() ? QString() : tasktexts::kSignoffFailed; }
