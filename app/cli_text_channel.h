#pragma once

// The command line's text channels: -c rtt and -c swo capture what the target's firmware sends
// while it runs. The target's text goes to standard output exactly as sent (with --json as
// {"kind": "text", "channel": N, "text": …} lines); Vexlo's own lines go to standard error. A stop
// (Ctrl+C, --timeout) ends the capture after its last text with exit code 0; a capture that
// cannot start or ends by itself (a lost probe, no RTT control block) ends with its ERROR line.

#include <QCommandLineParser>
#include <QString>

class CliRunner;
class Core;

bool isTextChannelCommand(const QString& command);
// The runner's abortEventLoop (Ctrl+C) stops the capture.
int runTextChannel(Core& core, const QCommandLineParser& parser, const QString& command, const CliRunner& runner);
