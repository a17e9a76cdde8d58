#pragma once

// SimProbe: a private virtual probe for one test.
//
// Constructing a SimProbe starts its own vexlo-sim daemon on a fresh socket in a temporary
// folder, with the command log switched on and the given vexlo-sim options, waits (at most ten
// seconds) until the daemon accepts a connection, and sets VEXLO_SIM_SOCKET for this process; destroying it (or stop()) ends
// the daemon, unsets the variable and removes the folder. The test executable must reach the
// simulated probe through libhidapi-sim.so: in CMake,
//
//     include(${CMAKE_SOURCE_DIR}/tests/support/sim_probe.cmake)
//     vexlo_sim_test(my_test)      # links the fixture and libhidapi-sim.so ahead of hidapi
//
// Use:
//     SimProbe sim({"--target", "belvo", "--packet-size", "512"});
//     ASSERT_TRUE(sim.running()) << sim.error();
//     const size_t mark = sim.logLines().size();
//     ... drive cmsisdap / Core ...
//     for (const std::string& line : sim.logLinesSince(mark)) ...
//
// The daemon is ended with the test process even when the test crashes or is killed (create the
// SimProbe on a thread that lives as long as it, normally the main thread).
// Only one SimProbe at a time per process (there is one VEXLO_SIM_SOCKET). The daemon binary is
// the one of this build (VEXLO_SIM_DAEMON at compile time), or $VEXLO_SIM_DAEMON when set.

#include <string>
#include <sys/types.h>
#include <vector>

// The --pace-us value of a probe that answers once a USB frame, as a real one does. A test that
// stops a task by the wall clock (a signal, a timeout, a close from another thread) runs against
// it, so that the task is surely under way when the stop comes, however fast the machine.
constexpr const char* kSimPaceUs = "1000";

class SimProbe
{
public:
    explicit SimProbe(const std::vector<std::string>& options = {});
    ~SimProbe();
    SimProbe(const SimProbe&) = delete;
    SimProbe& operator=(const SimProbe&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& socketPath() const { return socket_; }
    const std::string& logPath() const { return log_; }
    const std::string& folder() const { return folder_; }

    // The daemon's command log so far, one line per command.
    std::vector<std::string> logLines() const;
    std::vector<std::string> logLinesSince(size_t mark) const;

    // Ends the daemon (SIGTERM, then SIGKILL after a second) and unsets VEXLO_SIM_SOCKET.
    void stop();

private:
    std::string folder_;
    std::string socket_;
    std::string log_;
    std::string error_;
    pid_t pid_ = -1;
};
