// The messages between the hidapi library of the virtual probe and vexlo-sim, on a Unix socket
// (libhidapi-sim.so) or on TCP at 127.0.0.1 (hidapi.dll of Windows builds, run under Wine).
//
//   request:  op (u8) | handle generation (u32) | length (u32) | payload
//   response: result (i32) | length (u32) | payload
//
// All fields little-endian (both ends run on the same machine).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vsim::wire {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
constexpr int SEND_FLAGS = 0;
inline void closeSocket(Socket s) { ::closesocket(s); }
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
inline void closeSocket(Socket s) { ::close(s); }
#endif

enum Op : uint8_t {
    ENUMERATE = 1,  // result 1 and the device record, or 0 when nothing enumerates
    OPEN = 2,       // result: handle generation (> 0) or -1
    WRITE = 3,      // payload: report without report ID; result: bytes written or -1
    READ = 4,       // result: 1 and the report, 0 when none is pending, -1 when gone
};

// The device record of ENUMERATE: vid, pid, release (u16 each), then manufacturer, product,
// serial and the report descriptor, each as u16 length and bytes.

inline bool sendAll(Socket fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const auto k = ::send(fd, p, static_cast<int>(n), SEND_FLAGS);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool recvAll(Socket fd, void* data, size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const auto k = ::recv(fd, p, static_cast<int>(n), 0);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool sendMessage(Socket fd, const void* header, size_t headerSize, const std::vector<uint8_t>& payload)
{
    uint32_t len = uint32_t(payload.size());
    const uint8_t* h = static_cast<const uint8_t*>(header);
    const uint8_t* l = reinterpret_cast<const uint8_t*>(&len);
    std::vector<uint8_t> buf(h, h + headerSize);
    buf.insert(buf.end(), l, l + 4);
    buf.insert(buf.end(), payload.begin(), payload.end());
    return sendAll(fd, buf.data(), buf.size());
}

inline bool recvPayload(Socket fd, std::vector<uint8_t>& payload)
{
    uint32_t len = 0;
    if (!recvAll(fd, &len, 4) || len > (1u << 20))
        return false;
    payload.resize(len);
    return len == 0 || recvAll(fd, payload.data(), len);
}

inline void putString(std::vector<uint8_t>& b, const std::string& s)
{
    b.push_back(uint8_t(s.size()));
    b.push_back(uint8_t(s.size() >> 8));
    b.insert(b.end(), s.begin(), s.end());
}

inline bool getString(const std::vector<uint8_t>& b, size_t& at, std::string& s)
{
    if (at + 2 > b.size())
        return false;
    size_t n = b[at] | (b[at + 1] << 8);
    at += 2;
    if (at + n > b.size())
        return false;
    s.assign(b.begin() + long(at), b.begin() + long(at + n));
    at += n;
    return true;
}

}  // namespace vsim::wire
