// The hidapi C API, served by vexlo-sim daemons: their probes are the only devices it enumerates,
// in the order the daemons are named; with none named nothing enumerates.
//   libhidapi-sim.so (preloaded on Linux): VEXLO_SIM_SOCKET, Unix socket paths separated by ':'.
//   hidapi.dll (Windows builds under Wine, which has no Unix sockets): VEXLO_SIM_TCP, TCP ports
//   on 127.0.0.1 separated by ','. As the Windows HID stack does, it fails a write longer than
//   the device's output report.
#include "wire.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#ifdef _WIN32
#include <ws2tcpip.h>
#define SIM_EXPORT __declspec(dllexport)
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#define SIM_EXPORT __attribute__((visibility("default")))
#endif

using namespace vsim;

namespace {

#ifdef _WIN32
const char* const DAEMON_LIST = "VEXLO_SIM_TCP";
constexpr char DAEMON_SEPARATOR = ',';
#else
const char* const SIM_PATH = "/dev/hidraw-vexlo-sim";
const char* const DAEMON_LIST = "VEXLO_SIM_SOCKET";
constexpr char DAEMON_SEPARATOR = ':';
#endif
constexpr unsigned short USAGE_PAGE_VENDOR = 0xFF00;
// How often a read with a timeout asks the daemon again while no answer is pending.
constexpr int READ_POLL_MS = 1;

struct DeviceRecord
{
    std::string path, socket;  // socket: the daemon's socket path or TCP port
    unsigned short vid = 0, pid = 0, release = 0;
    std::wstring manufacturer, product, serial;
    std::vector<uint8_t> descriptor;
};

std::mutex globalLock;
std::wstring globalError;

std::wstring widen(const std::string& s)
{
    // The strings are ASCII or UTF-8; decode UTF-8 to code points.
    std::wstring w;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = uint8_t(s[i]);
        unsigned n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        wchar_t cp = n == 0 ? c : c & (0x3F >> n);
        for (unsigned k = 1; k <= n && i + k < s.size(); ++k)
            cp = wchar_t((cp << 6) | (uint8_t(s[i + k]) & 0x3F));
        w.push_back(cp);
        i += n + 1;
    }
    return w;
}

void setGlobalError(const wchar_t* text)
{
    std::lock_guard<std::mutex> g(globalLock);
    globalError = text;
}

std::vector<std::string> daemonSockets()
{
    std::vector<std::string> sockets;
    const char* list = std::getenv(DAEMON_LIST);
    std::stringstream in(list ? list : "");
    for (std::string path; std::getline(in, path, DAEMON_SEPARATOR);)
        if (!path.empty())
            sockets.push_back(path);
    return sockets;
}

#ifdef _WIN32
// The device path of the probe served on a port, shaped like a Windows HID interface path. It
// names the daemon, so that probes of two daemons are never taken for one.
std::string simPath(size_t, const std::string& port) { return "\\\\?\\hid#vexlo_sim&port_" + port + "#1"; }
#else
// The device path of the probe served on the index-th socket: the first keeps the plain name,
// the others count on from 2, as hidraw numbers its nodes.
std::string simPath(size_t index, const std::string&)
{
    return index == 0 ? SIM_PATH : SIM_PATH + std::to_string(index + 1);
}
#endif

// The socket behind a device path, or empty when the path is none of ours.
std::string socketOfPath(const char* path)
{
    const std::vector<std::string> sockets = daemonSockets();
    for (size_t i = 0; path && i < sockets.size(); ++i)
        if (simPath(i, sockets[i]) == path)
            return sockets[i];
    return {};
}

#ifdef _WIN32
wire::Socket connectDaemon(const std::string& port)
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    if (!started || port.empty() || *end != 0 || number == 0 || number > 65535)
        return wire::NO_SOCKET;
    const wire::Socket fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == wire::NO_SOCKET)
        return fd;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(number));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // One small request and one small answer at a time: never hold a message back.
    const BOOL noDelay = TRUE;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        wire::closeSocket(fd);
        return wire::NO_SOCKET;
    }
    return fd;
}
#else
wire::Socket connectDaemon(const std::string& path)
{
    if (path.empty())
        return wire::NO_SOCKET;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return wire::NO_SOCKET;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return wire::NO_SOCKET;
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return wire::NO_SOCKET;
    }
    return fd;
}
#endif

bool request(wire::Socket fd, uint8_t op, uint32_t gen, const std::vector<uint8_t>& payload, int32_t& result,
             std::vector<uint8_t>& answer)
{
    uint8_t header[5];
    header[0] = op;
    std::memcpy(header + 1, &gen, 4);
    return wire::sendMessage(fd, header, sizeof header, payload) && wire::recvAll(fd, &result, 4) &&
           wire::recvPayload(fd, answer);
}

// Asks the daemon on `socket` for its device; false when nothing enumerates there.
bool queryDevice(const std::string& path, const std::string& socket, DeviceRecord& d)
{
    d.path = path;
    d.socket = socket;
    const wire::Socket fd = connectDaemon(socket);
    if (fd == wire::NO_SOCKET)
        return false;
    int32_t result = 0;
    std::vector<uint8_t> b;
    bool ok = request(fd, wire::ENUMERATE, 0, {}, result, b) && result == 1 && b.size() >= 6;
    wire::closeSocket(fd);
    if (!ok)
        return false;
    d.vid = uint16_t(b[0] | b[1] << 8);
    d.pid = uint16_t(b[2] | b[3] << 8);
    d.release = uint16_t(b[4] | b[5] << 8);
    size_t at = 6;
    std::string m, p, s, desc;
    if (!wire::getString(b, at, m) || !wire::getString(b, at, p) || !wire::getString(b, at, s) ||
        !wire::getString(b, at, desc))
        return false;
    d.manufacturer = widen(m);
    d.product = widen(p);
    d.serial = widen(s);
    d.descriptor.assign(desc.begin(), desc.end());
    return true;
}

#ifdef _WIN32
// The bytes of the device's output reports, from the items of its report descriptor.
size_t outputReportBytes(const std::vector<uint8_t>& descriptor)
{
    constexpr uint8_t TAG_MASK = 0xFC, REPORT_SIZE = 0x74, REPORT_COUNT = 0x94, OUTPUT = 0x90;
    constexpr uint8_t LONG_ITEM = 0xFE;
    uint32_t reportSize = 0, reportCount = 0, outputBits = 0;
    for (size_t at = 0; at < descriptor.size();) {
        const uint8_t prefix = descriptor[at];
        if (prefix == LONG_ITEM) {
            at += 3 + (at + 1 < descriptor.size() ? descriptor[at + 1] : 0);
            continue;
        }
        const size_t dataBytes = (prefix & 3) == 3 ? 4 : prefix & 3;
        uint32_t value = 0;
        for (size_t i = 0; i < dataBytes && at + 1 + i < descriptor.size(); ++i)
            value |= uint32_t(descriptor[at + 1 + i]) << (8 * i);
        switch (prefix & TAG_MASK) {
        case REPORT_SIZE: reportSize = value; break;
        case REPORT_COUNT: reportCount = value; break;
        case OUTPUT: outputBits += reportSize * reportCount; break;
        default: break;
        }
        at += 1 + dataBytes;
    }
    return outputBits / 8;
}
#endif

wchar_t* dupWide(const std::wstring& s)
{
    auto* w = static_cast<wchar_t*>(std::calloc(s.size() + 1, sizeof(wchar_t)));
    if (w)
        std::wmemcpy(w, s.c_str(), s.size());
    return w;
}

hid_device_info* makeInfo(const DeviceRecord& d)
{
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(d.path.c_str());
    info->vendor_id = d.vid;
    info->product_id = d.pid;
    info->serial_number = dupWide(d.serial);
    info->release_number = d.release;
    info->manufacturer_string = dupWide(d.manufacturer);
    info->product_string = dupWide(d.product);
    info->usage_page = USAGE_PAGE_VENDOR;
    info->usage = 1;
    info->interface_number = 0;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

int copyString(const std::wstring& s, wchar_t* out, size_t maxlen)
{
    if (!out || maxlen == 0)
        return -1;
    std::wcsncpy(out, s.c_str(), maxlen);
    out[maxlen - 1] = 0;
    return 0;
}

}  // namespace

struct hid_device_
{
    wire::Socket fd = wire::NO_SOCKET;
    uint32_t generation = 0;
    bool nonblocking = false;
    DeviceRecord record;
    hid_device_info* info = nullptr;
    std::mutex lock;
    std::wstring error;
};

namespace {

// The probes that enumerate, in the order of their sockets.
std::vector<DeviceRecord> presentDevices()
{
    std::vector<DeviceRecord> devices;
    const std::vector<std::string> sockets = daemonSockets();
    for (size_t i = 0; i < sockets.size(); ++i) {
        DeviceRecord d;
        if (queryDevice(simPath(i, sockets[i]), sockets[i], d))
            devices.push_back(d);
    }
    return devices;
}

bool queryPath(const char* path, DeviceRecord& d)
{
    const std::string socket = socketOfPath(path);
    return !socket.empty() && queryDevice(path, socket, d);
}

bool idsMatch(const DeviceRecord& d, unsigned short vendor_id, unsigned short product_id)
{
    return (!vendor_id || vendor_id == d.vid) && (!product_id || product_id == d.pid);
}

hid_device* openDevice(const DeviceRecord& record)
{
    const wire::Socket fd = connectDaemon(record.socket);
    if (fd == wire::NO_SOCKET) {
        setGlobalError(L"simulated probe not reachable");
        return nullptr;
    }
    int32_t result = -1;
    std::vector<uint8_t> answer;
    if (!request(fd, wire::OPEN, 0, {}, result, answer) || result <= 0) {
        wire::closeSocket(fd);
        setGlobalError(L"simulated probe not present");
        return nullptr;
    }
    auto* dev = new hid_device;
    dev->fd = fd;
    dev->generation = uint32_t(result);
    dev->record = record;
    return dev;
}

}  // namespace

extern "C" {

#ifndef _WIN32
// Report descriptor of the simulated device at path (the path hid_enumerate returned).
// Returns its length, or -1; copies at most len bytes into buf.
SIM_EXPORT int vexlo_sim_report_descriptor(const char* path, unsigned char* buf, size_t len)
{
    DeviceRecord d;
    if (!queryPath(path, d))
        return -1;
    if (buf)
        std::memcpy(buf, d.descriptor.data(), std::min(len, d.descriptor.size()));
    return int(d.descriptor.size());
}

// The socket that serves a device path, for the hidraw intercept: 0 and the path in buf, or -1.
SIM_EXPORT int vexlo_sim_socket_of_path(const char* path, char* buf, size_t len)
{
    const std::string socket = socketOfPath(path);
    if (socket.empty() || socket.size() >= len)
        return -1;
    std::memcpy(buf, socket.c_str(), socket.size() + 1);
    return 0;
}
#endif

int HID_API_EXPORT hid_init(void) { return 0; }

int HID_API_EXPORT hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;
    for (const DeviceRecord& d : presentDevices()) {
        if (!idsMatch(d, vendor_id, product_id))
            continue;
        *tail = makeInfo(d);
        tail = &(*tail)->next;
    }
    return first;
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    for (const DeviceRecord& d : presentDevices())
        if (idsMatch(d, vendor_id, product_id) && (!serial_number || d.serial == serial_number))
            return openDevice(d);
    setGlobalError(L"device not found");
    return nullptr;
}

HID_API_EXPORT hid_device* hid_open_path(const char* path)
{
    DeviceRecord d;
    if (!queryPath(path, d)) {
        setGlobalError(L"device not found");
        return nullptr;
    }
    return openDevice(d);
}

int HID_API_EXPORT hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!dev || !data || length == 0)
        return -1;
    std::lock_guard<std::mutex> g(dev->lock);
    // The first byte is the report ID; the device uses none, so it is 0 and not sent.
    std::vector<uint8_t> payload(data + 1, data + length);
#ifdef _WIN32
    // Windows writes whole output reports: a shorter one is padded, a longer one fails.
    const size_t reportBytes = outputReportBytes(dev->record.descriptor);
    if (payload.size() > reportBytes) {
        dev->error = L"write failed: report longer than the device's output report";
        return -1;
    }
    payload.resize(reportBytes, 0);
#endif
    int32_t result = -1;
    std::vector<uint8_t> answer;
    if (!request(dev->fd, wire::WRITE, dev->generation, payload, result, answer) || result < 0) {
        dev->error = L"write failed: device gone or report too long";
        return -1;
    }
    return result;
}

int HID_API_EXPORT hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    if (!dev || !data)
        return -1;
    std::lock_guard<std::mutex> g(dev->lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int32_t result = -1;
    std::vector<uint8_t> report;
    for (;;) {
        if (!request(dev->fd, wire::READ, dev->generation, {}, result, report) || result < 0) {
            dev->error = L"read failed: device gone";
            return -1;
        }
        if (result > 0)
            break;
        // Nothing is pending, and the probe answers only commands: a blocking read would wait
        // forever, so it fails instead.
        if (milliseconds < 0) {
            dev->error = L"read failed: no report pending";
            return -1;
        }
        // As hidapi does, a read with a timeout waits that long for a report (a hung probe
        // answers late or never) before it answers none.
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(READ_POLL_MS));
    }
    size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return int(n);
}

int HID_API_EXPORT hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return hid_read_timeout(dev, data, length, dev && dev->nonblocking ? 0 : -1);
}

int HID_API_EXPORT hid_set_nonblocking(hid_device* dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->nonblocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT hid_send_feature_report(hid_device*, const unsigned char*, size_t) { return -1; }
int HID_API_EXPORT hid_get_feature_report(hid_device*, unsigned char*, size_t) { return -1; }
int HID_API_EXPORT hid_get_input_report(hid_device*, unsigned char*, size_t) { return -1; }

void HID_API_EXPORT hid_close(hid_device* dev)
{
    if (!dev)
        return;
    wire::closeSocket(dev->fd);
    if (dev->info)
        hid_free_enumeration(dev->info);
    delete dev;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? copyString(dev->record.manufacturer, string, maxlen) : -1;
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? copyString(dev->record.product, string, maxlen) : -1;
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? copyString(dev->record.serial, string, maxlen) : -1;
}

struct hid_device_info HID_API_EXPORT* hid_get_device_info(hid_device* dev)
{
    if (!dev)
        return nullptr;
    if (!dev->info)
        dev->info = makeInfo(dev->record);
    return dev->info;
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device*, int, wchar_t*, size_t) { return -1; }

HID_API_EXPORT const wchar_t* hid_error(hid_device* dev)
{
    if (dev)
        return dev->error.empty() ? L"Success" : dev->error.c_str();
    std::lock_guard<std::mutex> g(globalLock);
    return globalError.empty() ? L"Success" : globalError.c_str();
}

HID_API_EXPORT const struct hid_api_version* hid_version(void)
{
    static const hid_api_version v{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &v;
}

HID_API_EXPORT const char* hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
