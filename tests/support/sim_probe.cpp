/*
 * Runs the daemon as a forked child that pid_ stands for: a positive value means it is ours to
 * signal and reap, and -1 means there is none. The constructor settles the paths, forks, and polls
 * the socket until it connects, the child ends or the time is up; a failure leaves its text in
 * error_ and pid_ at -1. stop() does nothing when repeated, so the destructor can call it in any
 * state. The log outlives stop() and can be read until the destructor removes it.
 */
#include "sim_probe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(1);
constexpr auto kPollStep = std::chrono::milliseconds(5);

std::string daemonPath()
{
    if (const char* fromEnv = std::getenv("VEXLO_SIM_DAEMON"))
        return fromEnv;
    return VEXLO_SIM_DAEMON;
}

// True when the daemon takes a connection on its socket. The socket file appears when the
// daemon binds, a moment before it listens, so its existence alone does not say it is ready.
bool accepts(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() writes no terminator; the zeroed struct and the byte held back supply it.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

// Waits for the child to end within `timeout`; true when it has ended (and was reaped).
bool reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as ended; 0 means it
        // still runs.
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

}  // namespace

SimProbe::SimProbe(const std::vector<std::string>& options)
{
    char folderTemplate[] = "/tmp/vexlo-sim-test-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = folderTemplate;
    socket_ = folder_ + "/probe.sock";
    log_ = folder_ + "/commands.log";

    std::vector<std::string> args{daemonPath(), "--socket", socket_, "--log", log_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change between here and execv.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the child notices by its changed parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    if (pid == 0) {
        // The daemon ends with the test process, also when a test crashes or is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!accepts(socket_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            error_ = args[0] + " ended before it listened (status " + std::to_string(status) + ")";
            // The child has been reaped, so its pid may be reused and stop() must not signal it.
            pid_ = -1;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = args[0] + " did not listen on " + socket_;
            stop();
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    ::setenv("VEXLO_SIM_SOCKET", socket_.c_str(), 1);
}

SimProbe::~SimProbe()
{
    stop();
    // Empty when mkdtemp failed, with nothing to remove. rmdir takes only an empty folder, so the
    // files go first.
    if (!folder_.empty()) {
        ::unlink(socket_.c_str());
        ::unlink(log_.c_str());
        ::rmdir(folder_.c_str());
    }
}

void SimProbe::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!reapWithin(pid_, kStopTimeout)) {
            ::kill(pid_, SIGKILL);
            reapWithin(pid_, kStopTimeout);
        }
        pid_ = -1;
        ::unsetenv("VEXLO_SIM_SOCKET");
    }
}

std::vector<std::string> SimProbe::logLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SimProbe::logLinesSince(size_t mark) const
{
    std::vector<std::string> lines = logLines();
    // With 15 lines and a mark of 12 the last 3 are returned; a mark of 15 or more gives none.
    if (mark >= lines.size())
        return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(mark), lines.end());
}
