#pragma once

#include <QCommandLineParser>

// `Vexlo -l <loader> --gdb [PORT]`: the debug server on the chosen probe until Ctrl+C.
// Answers the exit code: 0 after Ctrl+C, 1 when the probe was lost, 2 for bad options or a
// probe or target that cannot be reached.
int runGdbServer(const QCommandLineParser& parser);
