#pragma once

#include <QString>
#include <QStringList>

// The marker tables of the command line: a text matches a table when it contains one of its
// entries, letter case ignored.
namespace climarkers {
extern const QStringList kFailure;      // a message that ends the wait as a failure
extern const QStringList kInfo;         // a message printed as "INFO: "
extern const QStringList kSuccess;      // a final progress text that means success
extern const QStringList kErrorResult;  // a final progress text that means failure
extern const QStringList kConnection;   // a failure of the probe or of the link to the target
extern const QStringList kRefusal;      // a failure message after which nothing was touched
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
    QString command;  // the command word: says what a stopped task may have left
    QString lastProgressText;
    QString lastFailureText;  // the last message with a failure marker: the cause
    int timeoutMs = 0;
};

struct CliResult
{
    bool toOutput = false;  // the output stream; otherwise the error stream
    QString line;
    int exitCode = 0;
};

// A stop is said as such, with what it may have left on the chip; then a final success text; a
// failure message names the cause; then a final progress text with an error marker. Plain
// messages (a loader script's notice, say) are never the result.
CliResult decideResult(const CliOutcome& outcome);
