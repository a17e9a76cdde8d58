#pragma once

#include <QCommandLineParser>
#include <QObject>
#include <QString>

#include "tasks/task_outcome.h"

class Core;
struct CliResult;

// Runs exactly one command (program, verify, erase or read) through the same Core entry points
// the window uses, prints progress and outcome as tagged lines and answers the exit code.
class CliRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 120000;

    explicit CliRunner(Core* appCore, QObject* parent = nullptr);

    int run(const QCommandLineParser& parser);

    // The user stopped the run (Ctrl+C, termination signal): the task is stopped at its next
    // safe point and the result is an interruption, whatever the stopped task reported.
    void interrupt();

signals:
    void abortEventLoop();

public slots:
    void onProgress(int percent, QString text);
    void onMessage(QString text);
    void onTaskEnd(TaskOutcome outcome);

private:
    struct Request
    {
        QString loader;
        QString package;
        QString command;
        QString input;
        QString extra;
        QString output;
        QString addr;
        QString size;
        bool timeoutSet = false;
        QString timeout;
        bool noSkip = false;
        // File forms.
        bool formatSet = false;
        QString format;
    };

    int validate(const Request& request) const;
    // File forms, sizes and ranges: --format, a .bin input's -a, read and erase by range.
    int validateFileForms(const Request& request) const;
    void setFileForm(const Request& request);
    int selectLoader(const Request& request);
    void waitForTask(const Request& request);
    void settleTask(bool stopped);
    void dispatch(const Request& request);
    void showHeldMessage();
    // The result line, after the message held back unless the line says the same.
    int finish(const CliResult& result);

    Core* core;
    QString lastMessageText;
    // The latest message, shown once the next report comes: the last one before the end is
    // often the cause the result line gives, and is then not shown twice.
    QString heldMessage;
    TaskOutcome taskOutcome;
    bool taskEnded = false;  // the task end was seen
    bool dispatched = false;
    bool waitEnded = false;
    bool interrupted = false;
    bool muted = false;  // the task is being stopped: what it still reports is not shown
    int commandTimeoutMs = kDefaultTimeoutMs;
};
