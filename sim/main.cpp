// vexlo-sim: one simulated probe with its target, served on a Unix socket and, for Windows
// builds under Wine, on TCP at 127.0.0.1.
#include "probe.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vsim;

namespace {

// The handler and the main loop share only this flag. The type sig_atomic_t can be written whole
// from a signal handler, and volatile makes the loop read it afresh on each pass.
volatile sig_atomic_t stopRequested = 0;

// Only sets the flag, because file output and most library calls are not allowed in a signal
// handler. The main loop ends on it, and the socket, state and stats files are dealt with there in
// normal context.
void onSignal(int) { stopRequested = 1; }

const char* USAGE =
    "usage: vexlo-sim --socket PATH|--tcp-port-file FILE [--target MODEL] [--packet-size 64|512|1024]\n"
    "                 [--usb-id VID:PID] [--product TEXT] [--manufacturer TEXT] [--serial TEXT]\n"
    "                 [--firmware-version TEXT]\n"
    "                 [--no-swo] [--oversize-writes fail|pass] [--frame-us N] [--pace-us N]\n"
    "                 [--fault FAULT]... [--log FILE] [--state FILE] [--stats FILE] [--boot flash|uart]\n"
    "faults: no-probe no-target wait:N fault:LO-HI no-halt reset-stuck first-reset-runs vanish:N mute:N short:N "
    "unknown:ID connect-refused:N "
    "uart-silent "
    "hsi-not-ready\n";

// Everything the command line sets. An empty path means that output or listener was not asked for;
// parseArgs insists on at least one of socket and tcpPortFile.
struct Config
{
    ProbeOptions probe;
    std::string socket, tcpPortFile, logFile, stateFile, statsFile;
};

// Accepts a whole string as one unsigned number. Base 0 lets the prefix choose the radix: "16",
// "0x10" and "020" all give 16. v may be overwritten even when the result is false, so callers use
// it only after success.
bool parseNumber(const std::string& s, uint64_t& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    v = std::strtoull(s.c_str(), &end, 0);
    // end must have reached the terminating zero, so "12x" is refused although strtoull reads 12
    // from it.
    return errno == 0 && end && *end == 0;
}

// Takes one "kind" or "kind:argument" and records it in the options. Repeating --fault combines
// kinds; of the same kind, waits add up (wait:2 and wait:3 give 5), unknown IDs collect in a set,
// and the other numbers and the address range replace the earlier value. False means the text was
// not understood here, and parseArgs then tries the device options.
bool parseFault(const std::string& fault, ProbeOptions& o)
{
    auto colon = fault.find(':');
    std::string kind = fault.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : fault.substr(colon + 1);
    uint64_t n = 0;
    if (kind == "no-probe" && arg.empty())
        o.noProbe = true;
    else if (kind == "no-target" && arg.empty())
        o.noTarget = true;
    else if (kind == "no-halt" && arg.empty())
        o.machine.noHalt = true;
    else if (kind == "reset-stuck" && arg.empty())
        o.machine.resetStuck = true;
    else if (kind == "first-reset-runs" && arg.empty())
        o.machine.firstResetRuns = true;
    else if (kind == "wait" && parseNumber(arg, n))
        o.waits += n;
    else if (kind == "vanish" && parseNumber(arg, n) && n > 0)
        o.vanishAfter = n;
    else if (kind == "mute" && parseNumber(arg, n) && n > 0)
        o.muteFrom = n;
    else if (kind == "short" && parseNumber(arg, n) && n > 0)
        o.shortAnswer = n;
    else if (kind == "unknown" && parseNumber(arg, n) && n < 0xFF)
        o.unknownCommands.insert(uint8_t(n));
    else if (kind == "connect-refused" && parseNumber(arg, n) && n > 0)
        o.refusedConnect = n;
    else if (kind == "fault") {
        // Both ends belong to the range, so 0x100-0x100 faults a single address. lo > hi is
        // refused here because the machine's defaults, 1 and 0, use exactly that to mean an empty
        // range. The limit on hi also bounds lo, so the casts to 32 bits lose nothing.
        auto dash = arg.find('-');
        uint64_t lo = 0, hi = 0;
        if (dash == std::string::npos || !parseNumber(arg.substr(0, dash), lo) ||
            !parseNumber(arg.substr(dash + 1), hi) || lo > hi || hi > 0xFFFFFFFF)
            return false;
        o.machine.faultLo = uint32_t(lo);
        o.machine.faultHi = uint32_t(hi);
    } else
        return false;
    return true;
}

// Walks the arguments left to right, filling c; a later option overwrites an earlier one of the
// same name, except where parseFault accumulates. Returns false after printing the reason, and
// main then exits with 2.
bool parseArgs(int argc, char** argv, Config& c)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop does not take it for an option. Whatever follows is
        // taken, even text that starts with "--".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        uint64_t n = 0;
        // The one option without a value, so it has to be handled before the value is fetched.
        if (a == "--no-swo") {
            c.probe.swo = false;
            continue;
        }
        if (!value(v)) {
            std::fprintf(stderr, "vexlo-sim: %s needs a value\n", a.c_str());
            return false;
        }
        // The value checks are part of the conditions: "--packet-size 100" matches no branch for
        // its name, goes on to applyDeviceOption and, if that declines, ends in the bad option
        // message. A --fault that parseFault refuses takes the same way, so device faults can be
        // handled there. A new option with a checked value must keep this order.
        if (a == "--socket")
            c.socket = v;
        else if (a == "--tcp-port-file")
            c.tcpPortFile = v;
        else if (a == "--target")
            c.probe.target = v;
        else if (a == "--packet-size" && parseNumber(v, n) && (n == 64 || n == 512 || n == 1024))
            c.probe.packetSize = unsigned(n);
        else if (a == "--usb-id") {
            unsigned vid = 0, pid = 0;
            char extra;
            // The trailing %c catches leftovers: "1234:5678" converts two fields, "1234:5678x"
            // three, and only exactly two is accepted. Both numbers are hexadecimal with or
            // without 0x.
            if (std::sscanf(v.c_str(), "%x:%x%c", &vid, &pid, &extra) != 2 || vid > 0xFFFF || pid > 0xFFFF) {
                std::fprintf(stderr, "vexlo-sim: bad --usb-id %s\n", v.c_str());
                return false;
            }
            c.probe.vid = uint16_t(vid);
            c.probe.pid = uint16_t(pid);
        } else if (a == "--product")
            c.probe.product = v;
        else if (a == "--manufacturer")
            c.probe.manufacturer = v;
        else if (a == "--serial")
            c.probe.serial = v;
        else if (a == "--firmware-version")
            c.probe.firmwareVersion = v;
        else if (a == "--oversize-writes" && (v == "fail" || v == "pass"))
            c.probe.oversizePass = v == "pass";
        else if (a == "--frame-us" && parseNumber(v, n) && n > 0 && n <= 1000000)
            c.probe.frameUs = n;
        else if (a == "--pace-us" && parseNumber(v, n) && n <= 1000000)
            c.probe.paceUs = n;
        else if (a == "--fault" && parseFault(v, c.probe))
            ;
        else if (applyDeviceOption(a, v, c.probe.devices))
            ;
        else if (a == "--log")
            c.logFile = v;
        else if (a == "--state")
            c.stateFile = v;
        else if (a == "--stats")
            c.statsFile = v;
        else {
            std::fprintf(stderr, "vexlo-sim: bad option %s %s\n%s", a.c_str(), v.c_str(), USAGE);
            return false;
        }
    }
    if (c.socket.empty() && c.tcpPortFile.empty()) {
        std::fprintf(stderr, "%s", USAGE);
        return false;
    }
    return true;
}

// State file: a header line, then per region "name size" and one line of hex digits.
constexpr const char* STATE_MAGIC = "vexlo-sim-state 1";

// Restores saved regions into the probe's own vectors, matched by name. It must run before the
// first request is served, so that no client sees the unrestored content.
void loadState(const std::string& path, Probe& m)
{
    std::ifstream in(path);
    if (!in)
        return;  // first run: nothing saved yet
    std::string magic;
    std::getline(in, magic);
    if (magic != STATE_MAGIC) {
        std::fprintf(stderr, "vexlo-sim: %s is not a state file, ignored\n", path.c_str());
        return;
    }
    std::map<std::string, std::vector<uint8_t>> saved;
    std::string name, hex;
    size_t size = 0;
    while (in >> name >> size >> hex) {
        // Each byte takes two digits, so a size of 4 needs 8 digits. A record that does not fit
        // ends the reading; the records before it are still used.
        if (hex.size() != 2 * size)
            break;
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        saved[name] = std::move(bytes);
    }
    // A region is replaced only when its size is the same. One that is absent from the file or has
    // another size, for example after a change of target, keeps its present content.
    for (auto& [key, vec] : m.nvRegions()) {
        auto it = saved.find(key);
        if (it != saved.end() && it->second.size() == vec->size())
            *vec = it->second;
    }
    // Called after all regions are in place, since the vectors were changed directly, behind the
    // back of their owners.
    m.nvLoaded();
}

// Writes a temporary file and renames it over the old one, so a run that is cut short while
// writing leaves the previous state file as it was. Region names must not contain white space,
// because loadState splits the records on it.
void saveState(const std::string& path, Probe& m)
{
    std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::trunc);
        out << STATE_MAGIC << "\n";
        static const char* digits = "0123456789abcdef";
        for (auto& [key, vec] : m.nvRegions()) {
            std::string hex;
            hex.reserve(vec->size() * 2);
            for (uint8_t b : *vec) {
                // High half first, as loadState expects: 0xA5 becomes "a5".
                hex.push_back(digits[b >> 4]);
                hex.push_back(digits[b & 15]);
            }
            out << key << " " << vec->size() << " " << (hex.empty() ? "-" : hex) << "\n";
        }
    }
    std::rename(tmp.c_str(), path.c_str());
}

// Writes the counters as JSON. Called once at the end of main, so the figures cover the whole run.
void saveStats(const std::string& path, Probe& p)
{
    const ProbeStats& s = p.stats();
    std::ofstream out(path, std::ios::trunc);
    out << "{\n";
    out << "  \"exchanges\": " << s.exchanges << ",\n";
    out << "  \"reports_out\": " << s.reportsOut << ",\n";
    out << "  \"reports_in\": " << s.reportsIn << ",\n";
    out << "  \"virtual_time_us\": " << p.machine().nowUs() << ",\n";
    out << "  \"target_instructions\": " << p.machine().instructions() << ",\n";
    out << "  \"bytes_read\": " << s.bytesRead << ",\n";
    out << "  \"bytes_written\": " << s.bytesWritten << ",\n";
    out << "  \"commands\": {";
    bool first = true;
    for (auto& [id, n] : s.commands) {
        char key[8];
        std::snprintf(key, sizeof key, "0x%02X", id);
        // The comma goes in front of each entry but the first, which leaves none after the last.
        // With no commands at all, first stays true and the object closes as "{}".
        out << (first ? "" : ",") << "\n    \"" << key << "\": " << n;
        first = false;
    }
    out << (first ? "}" : "\n  }") << "\n}\n";
}

// Builds the answer to ENUMERATE: three 16-bit numbers, then manufacturer, product, serial and the
// report descriptor, each written by putString. The order is part of the protocol with the client.
std::vector<uint8_t> deviceRecord(const Probe& p)
{
    const ProbeOptions& o = p.options();
    std::vector<uint8_t> b;
    // Low byte first whatever the host: 0x1234 is stored as 34 12.
    auto put16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    put16(o.vid);
    put16(o.pid);
    put16(0x0100);
    wire::putString(b, o.manufacturer);
    wire::putString(b, o.product);
    wire::putString(b, o.serial);
    std::vector<uint8_t> d = p.reportDescriptor();
    // Built from a range, not from a C string, so zero bytes inside the descriptor are kept.
    wire::putString(b, std::string(d.begin(), d.end()));
    return b;
}

// One request from a client; false when the connection is to be closed.
bool serve(int fd, Probe& probe)
{
    // A request is one byte of operation, four bytes of generation in host byte order, then the
    // payload. All three are read before anything is acted on, even for operations that ignore
    // some of them.
    uint8_t op;
    uint32_t gen;
    std::vector<uint8_t> payload;
    if (!wire::recvAll(fd, &op, 1) || !wire::recvAll(fd, &gen, 4) || !wire::recvPayload(fd, payload))
        return false;
    probe.idle();
    int32_t result = -1;
    std::vector<uint8_t> out;
    switch (op) {
    case wire::ENUMERATE:
        result = probe.present() ? 1 : 0;
        if (result)
            out = deviceRecord(probe);
        break;
    // The client gets the current generation as its handle and sends it back with WRITE and READ.
    // Once the probe's generation differs, the old handle gets -1 and the client has to open
    // again.
    case wire::OPEN: result = probe.present() ? int32_t(probe.generation()) : -1; break;
    case wire::WRITE: result = gen == probe.generation() ? probe.writeReport(payload) : -1; break;
    case wire::READ: result = gen == probe.generation() ? probe.readReport(out) : -1; break;
    default: return false;
    }
    // A result of -1 is still a normal answer and keeps the connection. Only a failed transfer or
    // an unknown operation closes it.
    return wire::sendMessage(fd, &result, 4, out);
}

int listenOn(const std::string& path)
{
    // Bound under a temporary name and renamed once listening: whoever sees the socket can connect.
    const std::string temporary = path + ".new";
    sockaddr_un addr{};
    // The comparison is >= because sun_path must also hold the terminating zero that strcpy
    // writes. The longer temporary name is the one measured, so the final path has four characters
    // less to use.
    if (temporary.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "vexlo-sim: socket path too long\n");
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, temporary.c_str());
    ::unlink(temporary.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "vexlo-sim: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

// Listens on 127.0.0.1 at a port the system picks, and writes its number to portFile once
// listening (under a temporary name, then renamed): whoever reads the file can connect.
int listenOnTcp(const std::string& portFile)
{
    // The zeroed address leaves the port at 0, which asks the system to choose one; getsockname
    // then puts the chosen port into the same structure.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    const std::string temporary = portFile + ".new";
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
    if (ok) {
        std::ofstream out(temporary, std::ios::trunc);
        out << ntohs(addr.sin_port) << "\n";
        out.close();
        // The stream is closed first so that an error in the final flush also counts, and no
        // incomplete port file is renamed into place.
        ok = out && std::rename(temporary.c_str(), portFile.c_str()) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "vexlo-sim: cannot listen on TCP for %s: %s\n", portFile.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

// Sets up in a fixed order: options, log, probe, saved state, signals, and the listeners last, so
// a client that can connect finds everything ready. One thread then serves all clients in turn
// until a signal asks it to stop. Setup failures return 2.
int main(int argc, char** argv)
{
    Config config;
    if (!parseArgs(argc, argv, config))
        return 2;
    const TargetModel* model = findModel(config.probe.target);
    if (!model) {
        std::fprintf(stderr, "vexlo-sim: unknown target %s\n", config.probe.target.c_str());
        return 2;
    }
    FILE* log = nullptr;
    if (!config.logFile.empty() && !(log = std::fopen(config.logFile.c_str(), "w"))) {
        std::fprintf(stderr, "vexlo-sim: cannot write %s\n", config.logFile.c_str());
        return 2;
    }
    Probe probe(config.probe, *model, log);
    if (!config.stateFile.empty())
        loadState(config.stateFile, probe);

    struct sigaction sa
    {
    };
    // The structure is zeroed, so SA_RESTART is not set. That does not matter to poll, which a
    // handled signal interrupts in any case.
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Writing to a client that has gone then fails with an error, which makes serve return false,
    // instead of ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    // The daemon belongs to the program that started it: when that one ends, even by a crash,
    // the daemon ends as if stopped (files written), instead of serving nobody forever.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, no signal will come for it. The changed parent
    // ID shows this case, and the loop below is then skipped.
    if (getppid() != parent)
        stopRequested = 1;

    std::vector<int> listeners;
    int tcpListener = -1;
    if (!config.socket.empty()) {
        const int fd = listenOn(config.socket);
        if (fd < 0)
            return 2;
        listeners.push_back(fd);
    }
    if (!config.tcpPortFile.empty()) {
        tcpListener = listenOnTcp(config.tcpPortFile);
        if (tcpListener < 0)
            return 2;
        listeners.push_back(tcpListener);
    }
    std::vector<int> clients;
    while (!stopRequested) {
        // Rebuilt on every pass, listeners first and clients after them; the two loops below rely
        // on that order to tell them apart by index.
        std::vector<pollfd> fds;
        for (int l : listeners)
            fds.push_back({l, POLLIN, 0});
        for (int c : clients)
            fds.push_back({c, POLLIN, 0});
        // A signal makes poll fail, and continue leads back to the check of stopRequested. One
        // that arrives just after that check does not interrupt poll, so the 200 ms limit bounds
        // the delay.
        if (::poll(fds.data(), fds.size(), 200) < 0)
            continue;
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            int c = ::accept(fds[i].fd, nullptr, nullptr);
            if (c < 0)
                continue;
            // Requests and answers are small and strictly alternate: never hold one back.
            const int noDelay = 1;
            if (fds[i].fd == tcpListener)
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            // The new client is not in fds yet; its first request is picked up by the next poll.
            clients.push_back(c);
        }
        // Runs over fds, not clients, so erasing a client does not disturb the indices.
        for (size_t i = listeners.size(); i < fds.size(); ++i) {
            // Hang-ups and errors go to serve as well: its read fails once no data is left, and
            // the connection is closed in the one place that does so.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (!serve(fds[i].fd, probe)) {
                ::close(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
        if (log)
            std::fflush(log);
    }
    // The ways in are removed before the state is written, so no new request can change the
    // regions while they are being saved.
    for (int c : clients)
        ::close(c);
    for (int l : listeners)
        ::close(l);
    if (!config.socket.empty())
        ::unlink(config.socket.c_str());
    if (!config.tcpPortFile.empty())
        ::unlink(config.tcpPortFile.c_str());
    if (!config.stateFile.empty())
        saveState(config.stateFile, probe);
    if (!config.statsFile.empty())
        saveStats(config.statsFile, probe);
    if (log)
        std::fclose(log);
    return 0;
}
