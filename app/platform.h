#pragma once

#include <QStringList>

// Console and process services of the operating system. Windows has a console of its own with
// a control handler; elsewhere POSIX signals take its place and the console calls do nothing.
namespace platform {

// The directories Qt searches for plugins beside its own: the program's directory and its
// "platforms" folder (never the working directory, whose files the user may not control).
QStringList programPluginDirectories();

// Whether a window can be shown: always on Windows; elsewhere a display server or an explicit Qt
// platform plugin must be named, since creating the widget application object without one
// aborts.
bool displayAvailable(int argc, char** argv);

// The console window belongs to this process alone (it was started by double-click).
bool ownsConsole();
void detachConsole();
void setConsoleUtf8();

// While installed, the first Ctrl+C, Ctrl+Break or console close (SIGINT, SIGTERM, SIGHUP)
// queues `onStop` to the main thread and waits at most 5000 ms for it to have run; later events
// are swallowed. `onStop` runs inside the main thread's event loop. When the main thread has not
// even begun it by then (blocked in a call that does not return), `onUnanswered` runs on the
// handler's own thread; it must end the process, since nothing else will.
void installConsoleStopHandler(void (*onStop)(), void (*onUnanswered)() = nullptr);
void removeConsoleStopHandler();

// Standard output passes bytes as they are (no line-end translation on Windows).
void setStdoutBinary();

// Ordinary shell habits end no task: output piped into a reader that has gone (`| head -1`)
// and a file size limit (`ulimit -f`) no longer end the process by a signal. A write to the
// closed stream is then dropped; a file that cannot grow fails its write as on a full disk.
void keepRunningWhenWritesFail();

// Flushes both standard streams and ends the process at once, without destructors.
[[noreturn]] void endProcess(int exitCode);

}  // namespace platform
