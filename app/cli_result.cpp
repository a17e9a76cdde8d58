#include "app/cli_result.h"

#include "app/cli_texts.h"
#include "core/core_texts.h"
#include "target/target_texts.h"

namespace climarkers {
const QStringList kInfo = {targettexts::kConnectedBy, targettexts::kArmCore, coretexts::kFileCrc};
}  // namespace climarkers

bool containsAnyMarker(const QString& text, const QStringList& markers)
{
    for (const QString& marker : markers)
        if (text.contains(marker, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

// What a task stopped between two of its steps may have left behind: a read never leaves a
// file; a program or an erase that had not begun to change the chip left it as it was.
QString stoppedTaskNote(const QString& command, bool chipTouched)
{
    if (command == QLatin1String("read"))
        return clitexts::kNothingSavedNote;
    if (command == QLatin1String("program") && chipTouched)
        return clitexts::kPartlyProgrammedNote;
    if (command == QLatin1String("erase") && chipTouched)
        return clitexts::kPartlyErasedNote;
    return {};
}

}  // namespace

int exitCodeOf(TaskResult result)
{
    switch (result) {
    case TaskResult::Success: return kExitSuccess;
    case TaskResult::Failure:
    case TaskResult::Mismatch: return kExitFailure;
    case TaskResult::Connection:
    case TaskResult::Stopped: return kExitUsage;
    }
    return kExitFailure;
}

CliResult decideResult(const CliOutcome& outcome)
{
    const TaskOutcome& task = outcome.task;
    const QString note = stoppedTaskNote(outcome.command, task.chipTouched);
    switch (outcome.ending) {
    case CliEnding::Interrupted: return {false, clitexts::kInterrupted + note, kExitUsage};
    case CliEnding::TimedOut: return {false, clitexts::kTimedOut.arg(outcome.timeoutMs) + note, kExitUsage};
    case CliEnding::TaskEnded: break;
    }
    if (task.result == TaskResult::Success)
        return {true, clitexts::kOkTag + task.text, kExitSuccess};
    if (task.text.isEmpty())
        return {false, clitexts::kNoResult, kExitFailure};
    return {false, clitexts::kErrorTag + task.text, exitCodeOf(task.result)};
}
