#include "app/platform.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#endif

namespace platform {
namespace {

constexpr int kStopWaitMs = 5000;

std::atomic<bool> consoleHandled{false};  // set by the first handled event, never cleared
std::atomic<bool> stopBegun{false};       // the main thread has taken the queued stop
QSemaphore* stopEvent = nullptr;          // released once the queued stop has run; lives forever
void (*stopAction)() = nullptr;
void (*unansweredAction)() = nullptr;

// Runs on the thread that received the console event: hands the real work to the main thread.
void handleConsoleEvent()
{
    if (consoleHandled.exchange(true))
        return;
    QSemaphore* event = stopEvent;
    void (*action)() = stopAction;
    void (*unanswered)() = unansweredAction;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [event, action] {
            stopBegun = true;
            if (action)
                action();
            event->release();
        },
        Qt::QueuedConnection);
    // A stop that has begun may take its time (it waits for the task to reach a safe point).
    if (!event->tryAcquire(1, kStopWaitMs) && !stopBegun && unanswered)
        unanswered();
}

QString programDirectory()
{
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const QString file = QString::fromWCharArray(path, static_cast<int>(length));
#else
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const QString file = length > 0 ? QString::fromLocal8Bit(path, static_cast<int>(length)) : QString();
#endif
    return file.left(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))));
}

#ifdef _WIN32

BOOL WINAPI consoleCtrlHandler(DWORD type)
{
    if (type > CTRL_CLOSE_EVENT)
        return FALSE;
    handleConsoleEvent();
    return TRUE;
}

#else

constexpr char kSignalByte = 1;
constexpr char kQuitByte = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int selfPipe[2] = {-1, -1};
struct sigaction previousActions[3];
std::thread* watcher = nullptr;

// A signal handler may only do async-signal-safe things: it writes one byte to the pipe.
void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = kSignalByte;
    [[maybe_unused]] const ssize_t written = write(selfPipe[1], &byte, 1);
    errno = savedErrno;
}

// The watcher thread plays the part of the console control thread.
void watchSignals()
{
    for (;;) {
        char byte = kQuitByte;
        const ssize_t got = read(selfPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == kQuitByte)
            return;
        handleConsoleEvent();
    }
}

#endif

}  // namespace

QStringList programPluginDirectories()
{
    const QString directory = programDirectory();
    if (directory.isEmpty())
        return {};
    return {directory, directory + QStringLiteral("/platforms")};
}

bool displayAvailable(int argc, char** argv)
{
#ifdef _WIN32
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#endif
}

bool ownsConsole()
{
#ifdef _WIN32
    const HWND console = GetConsoleWindow();
    if (!console)
        return false;
    DWORD owner = 0;
    GetWindowThreadProcessId(console, &owner);
    return owner == GetCurrentProcessId();
#else
    return false;
#endif
}

void detachConsole()
{
#ifdef _WIN32
    FreeConsole();
#endif
}

void setConsoleUtf8()
{
#ifdef _WIN32
    constexpr UINT kUtf8CodePage = 65001;
    SetConsoleOutputCP(kUtf8CodePage);
    SetConsoleCP(kUtf8CodePage);
#endif
}

void installConsoleStopHandler(void (*onStop)(), void (*onUnanswered)())
{
    if (!stopEvent)
        stopEvent = new QSemaphore(0);
    stopAction = onStop;
    unansweredAction = onUnanswered;
#ifdef _WIN32
    SetConsoleCtrlHandler(consoleCtrlHandler, TRUE);
#else
    if (pipe(selfPipe) != 0)
        return;
    fcntl(selfPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(selfPipe[1], F_SETFD, FD_CLOEXEC);
    fcntl(selfPipe[1], F_SETFL, O_NONBLOCK);
    watcher = new std::thread(watchSignals);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kStopSignals[i], &action, &previousActions[i]);
#endif
}

void removeConsoleStopHandler()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(consoleCtrlHandler, FALSE);
#else
    if (!watcher)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kStopSignals[i], &previousActions[i], nullptr);
    const char quit = kQuitByte;
    [[maybe_unused]] const ssize_t written = write(selfPipe[1], &quit, 1);
    stopEvent->release();  // a handler still waiting for the main thread need not wait any longer
    watcher->join();
    stopEvent->tryAcquire(stopEvent->available());
    delete watcher;
    watcher = nullptr;
    close(selfPipe[0]);
    close(selfPipe[1]);
    selfPipe[0] = selfPipe[1] = -1;
#endif
    stopAction = nullptr;
    unansweredAction = nullptr;
}

void setStdoutBinary()
{
#ifdef _WIN32
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void keepRunningWhenWritesFail()
{
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void endProcess(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    // _exit is ExitProcess there, which still runs every DLL's detach code (Qt's static
    // destructors among them) after stopping the other threads wherever they were: ended this
    // way, nothing runs. _exit stays for the case that this fails.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
#endif
    _exit(exitCode);
}

}  // namespace platform
