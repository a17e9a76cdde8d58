// The erase task: places the loader, lets its init erase everything when it can, otherwise
// erases every block of the description in one range.

#include "core/debug_line.h"
#include "loader/loader_session.h"
#include "loader/loader_texts.h"
#include "target/target_connection.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

namespace {
const QString kErasing = QStringLiteral("Выполняется стирание Flash-памяти");
const QString kErased = QStringLiteral("Flash-память успешно очищена");
const QString kEraseFailed = QStringLiteral("Ошибка при стирании Flash-памяти");
const QString kInitFailed = QStringLiteral("Ошибка при инициализации загрузчика Flash-памяти");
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
    if (!loaderWritten) {
        debugLine(QStringLiteral("Error writing the loader"));
        failure = kInitFailed;
    } else if (!loaderSession.resolveLayout()) {
        debugLine(QStringLiteral("Error in loader layout"));
        failure = kInitFailed;
        message = tasktexts::kWrongLoader;
    } else {
        // The loader's init may erase everything at once.
        state.outcome.chipTouched = true;
        const quint8 result = initLoader(true);
        if (result == RESULT_ERASE_DONE) {
            debugLine(QStringLiteral("Full FLASH erase done"));
            report.progress(100, kErased);
            loaderSession.signoff();
        } else if (result == RESULT_OK) {
            report.progress(60, kErasing);
            // The catalogue takes no description without blocks.
            const quint32 totalBlocks = state.task.loader->totalBlocks;
            debugLine("Erase from 0 to" + QString::number(totalBlocks - 1));
            if (loaderSession.erase(0, totalBlocks - 1, {})) {
                report.progress(100, kErased);
                loaderSession.signoff();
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
    hooks.closeProbe();
    debugLine(QStringLiteral("--- Stop erase task ---"));
    // The outcome goes out last: it is what the user reads.
    if (!failure.isEmpty()) {
        report.progress(0, failure);
        if (!message.isEmpty())
            report.info(message);
        // The wrong loader, when that is the likely cause, is what the user should read.
        state.end(TaskResult::Failure, message.isEmpty() ? failure : message);
    } else {
        state.end(TaskResult::Success, kErased);
    }
    reportLostProbe(state.outcome);
    return false;
}
