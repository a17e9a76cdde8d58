// The erase task: places the loader, lets its init erase everything when it can, otherwise
// erases every block of the description in one range. An erase by range asks the init for no
// erase and erases only the blocks of its range, naming them.

#include "base/debug_line.h"
#include "loader/block_map.h"
#include "loader/loader_session.h"
#include "loader/loader_texts.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

namespace {
const QString kErasing = QStringLiteral("Выполняется стирание Flash-памяти");
const QString kErased = QStringLiteral("Flash-память успешно очищена");
const QString kEraseFailed = QStringLiteral("Ошибка при стирании Flash-памяти");
const QString kInitFailed = QStringLiteral("Ошибка при инициализации загрузчика Flash-памяти");

// The blocks as the progress lines name them, with the bytes they hold.
QString blocksText(const FlashLoaderInfo& loader, const BlockRange& blocks)
{
    const ByteRange bytes{blockAddress(loader, blocks.first),
                          quint64(blockAddress(loader, blocks.last)) + blockSize(loader, blocks.last)};
    const QString range = tasktexts::rangeText(bytes);
    return blocks.first == blocks.last ? tasktexts::kOneBlock.arg(blocks.first).arg(range)
                                       : tasktexts::kBlocks.arg(blocks.first).arg(blocks.last).arg(range);
}

}  // namespace

bool TaskFlows::taskEraseTurn(RunState& state)
{
    if (abandonUnpreparedTask(state))
        return false;
    report.progress(0, loadertexts::kWritingLoader);
    debugLine(QStringLiteral("--- Start erase task ---"));
    const bool loaderWritten = loaderSession.writeSegments(true);
    report.progress(30, kErasing);

    QString failure;
    QString message;
    QString erased = kErased;
    if (!loaderWritten) {
        debugLine(QStringLiteral("Error writing the loader"));
        failure = kInitFailed;
    } else if (!loaderSession.resolveLayout()) {
        debugLine(QStringLiteral("Error in loader layout"));
        failure = kInitFailed;
        message = tasktexts::kWrongLoader;
    } else if (state.task.eraseBlocks) {
        failure = eraseBlockRange(state, message, erased);
    } else {
        // The loader's init may erase everything at once.
        state.outcome.chipTouched = true;
        const quint8 result = initLoader(true);
        if (result == RESULT_ERASE_DONE) {
            debugLine(QStringLiteral("Full FLASH erase done"));
            report.progress(100, kErased);
            failure = signoffFailure();
        } else if (result == RESULT_OK) {
            report.progress(60, kErasing);
            // The catalogue takes no description without blocks.
            const quint32 totalBlocks = state.task.loader->totalBlocks;
            debugLine("Erase from 0 to" + QString::number(totalBlocks - 1));
            if (loaderSession.erase(0, totalBlocks - 1, {})) {
                report.progress(100, kErased);
                failure = signoffFailure();
            } else {
                failure = kEraseFailed;
                debugLine(QStringLiteral("Error in _flashErase"));
            }
        } else {
            debugLine(QStringLiteral("Error in _flashInit"));
            failure = kInitFailed;
            message = tasktexts::kWrongLoader;
        }
    }

    closeLoaderImage();
    runFlag = false;
    connection.reset();
    probeSession.close();
    debugLine(QStringLiteral("--- Stop erase task ---"));
    // The outcome goes out last: it is what the user reads.
    if (!failure.isEmpty()) {
        report.progress(0, failure);
        if (!message.isEmpty())
            report.info(message);
        // The wrong loader, when that is the likely cause, is what the user should read.
        state.end(TaskResult::Failure, message.isEmpty() ? failure : message);
    } else {
        state.end(TaskResult::Success, erased);
    }
    reportLostProbe(state.outcome);
    return false;
}

// The blocks of an erase by range, after an init that erases nothing; the failure text, or none
// and the result text naming the blocks.
QString TaskFlows::eraseBlockRange(RunState& state, QString& message, QString& erased)
{
    if (initLoader(false) != RESULT_OK) {
        debugLine(QStringLiteral("Error in _flashInit"));
        message = tasktexts::kWrongLoader;
        return kInitFailed;
    }
    const BlockRange& blocks = *state.task.eraseBlocks;
    const QString named = blocksText(*state.task.loader, blocks);
    report.progress(60, tasktexts::kErasingBlocks.arg(named));
    debugLine(QStringLiteral("Erase from %1 to %2").arg(blocks.first).arg(blocks.last));
    state.outcome.chipTouched = true;
    if (!loaderSession.erase(blocks.first, blocks.last, {})) {
        debugLine(QStringLiteral("Error in _flashErase"));
        return kEraseFailed;
    }
    erased = tasktexts::kErasedBlocks.arg(named);
    report.progress(100, erased);
    return signoffFailure();
}

// The sign-off ends the loader's work on the flash (keys, clocks): an erase it did not end is
// no finished erase.
QString TaskFlows::signoffFailure() { return loaderSession.signoff() ? QString() : tasktexts::kSignoffFailed; }
