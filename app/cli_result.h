#pragma once

#include <QString>
#include <QStringList>

// The marker tables of the command line: a text matches a table when it contains one of its
// entries, letter case ignored.
namespace climarkers {
extern const QStringList kFailure;       // a message that ends the wait as a failure
extern const QStringList kInfo;          // a message printed as "INFO: "
extern const QStringList kSuccess;       // a final progress text that means success
extern const QStringList kErrorResult;   // a final progress text that means failure
extern const QStringList kRefusal;       // a failure message after which nothing was touched
}  // namespace climarkers

bool containsAnyMarker(const QString& text, const QStringList& markers);

// Exit codes of the command line: success, a failed command, and a command refused at its
// arguments or its probe (busy), interrupted or timed out.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What a command's run left behind, and the result line and exit code it gives.
struct CliOutcome
{
    bool taskEnded = false;
    QString lastProgressText;
    QString lastMessageText;   // failure messages included
    QString lastFailureText;   // the last message with a failure marker
    int timeoutMs = 0;
    bool interrupted = false;  // stopped by the user
};

struct CliResult
{
    bool toOutput = false;  // the output stream; otherwise the error stream
    QString line;
    int exitCode = 0;
};

// A failure message names the cause first; then a final progress text with an error marker; a
// plain message (a loader script's notice, say) only when neither says what went wrong.
CliResult decideResult(const CliOutcome& outcome);
