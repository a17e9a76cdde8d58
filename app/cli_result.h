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
}  // namespace climarkers

bool containsAnyMarker(const QString& text, const QStringList& markers);

// What a command's run left behind, and the result line and exit code it gives.
struct CliOutcome
{
    bool taskEnded = false;
    QString lastProgressText;
    QString lastMessageText;
    int timeoutMs = 0;
};

struct CliResult
{
    bool toOutput = false;  // the output stream; otherwise the error stream
    QString line;
    int exitCode = 0;
};

CliResult decideResult(const CliOutcome& outcome);
