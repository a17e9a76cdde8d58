#pragma once

#include <QString>
#include <QStringList>

#include "tasks/task_outcome.h"

// The messages the command line prints as "INFO: " lines: those that contain the start of the
// connection's message, the core's name or the file's CRC (letter case ignored). Every other
// message is a "MESSAGE: " line. No table decides a result.
namespace climarkers {
extern const QStringList kInfo;
}  // namespace climarkers

bool containsAnyMarker(const QString& text, const QStringList& markers);

// Exit codes of the command line: success, a failed command, and a command refused at its
// arguments or its probe (busy), stopped (timeout, interruption) or without a probe or a
// target that answers.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// How the wait for a command ended.
enum class CliEnding { TaskEnded, TimedOut, Interrupted };

// What a command's run left behind, and the result line and exit code it gives.
struct CliOutcome
{
    CliEnding ending = CliEnding::TaskEnded;
    QString command;   // the command word: says what a stopped task may have left
    TaskOutcome task;  // as the task's end carried it; chipTouched also when its end never came
    int timeoutMs = 0;
};

struct CliResult
{
    bool toOutput = false;  // the output stream; otherwise the error stream
    QString line;
    int exitCode = 0;
};

int exitCodeOf(TaskResult result);

// A stop is said as such, with what it may have left on the chip; otherwise the task's own
// outcome decides: its class the tag and the exit code, its text the rest of the line.
CliResult decideResult(const CliOutcome& outcome);
