/*
 * Talks to a debug probe in HID reports, one answer read for each request, and builds memory and
 * core control on top. open() must succeed first, because it selects the access port and sets the
 * word size and auto-increment that later memory accesses rely on. Single words go through
 * transfer(), longer ranges through block transfers cut to fit a packet, and core control is made
 * of plain accesses to the debug registers. After a failed transfer the probe's errors are
 * cleared, so that the next one starts fresh.
 */
#include "raw_dap.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

constexpr uint8_t kSwdPort = 1;
constexpr uint32_t kAbortAll = 0x1E;
constexpr uint32_t kPowerUpRequest = 0x50000000;
constexpr uint32_t kPowerUpAck = 0xA0000000;
constexpr uint32_t kCswWordIncrement = 0x23000012;
// TAR auto-increment wraps at 1 KB boundaries.
constexpr uint32_t kAutoIncrementPage = 1024;
constexpr int kReadTimeoutMs = 2000;

// Low byte first: 0x11223344 is appended as 44 33 22 11. getWord is the inverse, and its caller
// must make sure that four bytes are there.
void putWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getWord(const std::vector<uint8_t>& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

// Bit 1 is the direction bit: 0x02 and 0x03 read, 0x00 and 0x01 write. The register address sits
// in bits 2 and 3 and does not affect it.
bool isRead(uint8_t request) { return (request & 0x02) != 0; }

}  // namespace

//  DAP_Transfer request: | 0x05 | index 0 | count | { request | value (writes) } ... |
std::vector<uint8_t> encodeTransfer(const std::vector<uint8_t>& requests, const std::vector<uint32_t>& values)
{
    // values runs parallel to requests, with a placeholder at each read. Reading the word at
    // 0x20000000 gives 05 00 02, then 05 00 00 00 20 for the address write and 0F for the data
    // read.
    std::vector<uint8_t> out{DapTransfer, 0, static_cast<uint8_t>(requests.size())};
    for (size_t i = 0; i < requests.size(); ++i) {
        out.push_back(requests[i]);
        if (!isRead(requests[i]))
            putWord(out, values[i]);
    }
    return out;
}

//  DAP_Transfer answer: | 0x05 | executed | response | read values ... |
uint8_t decodeTransfer(const std::vector<uint8_t>& answer, const std::vector<uint8_t>& requests,
                       std::vector<uint32_t>& values)
{
    if (answer.size() < 3 || answer[0] != DapTransfer)
        return 0;
    size_t at = 3;
    // Stops at the executed count, so values of requests the probe did not reach stay as they
    // were. Writes are skipped because they return no data.
    for (size_t i = 0; i < answer[1] && i < requests.size(); ++i) {
        if (!isRead(requests[i]))
            continue;
        // A value that is cut off makes the whole answer count as failed; 0 never equals
        // kTransferOk.
        if (at + 4 > answer.size())
            return 0;
        values[i] = getWord(answer, at);
        at += 4;
    }
    return answer[2];
}

//  DAP_TransferBlock request: | 0x06 | index 0 | count (u16) | request | words (writes) |
std::vector<uint8_t> encodeTransferBlock(uint8_t request, uint16_t count, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out{DapTransferBlock, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                             request};
    for (uint32_t w : words)
        putWord(out, w);
    return out;
}

RawDap::~RawDap()
{
    if (dev_ != nullptr)
        hid_close(dev_);
    // Runs even when no device was opened. It releases hidapi's process-wide state, so another
    // RawDap must not be in use at that moment.
    hid_exit();
}

std::vector<uint8_t> RawDap::exchange(const std::vector<uint8_t>& request)
{
    // The extra leading byte is the report ID, 0, and the rest is padded with zeros. The request
    // must not be longer than packet_.
    std::vector<uint8_t> report(packet_ + 1, 0);
    std::copy(request.begin(), request.end(), report.begin() + 1);
    if (hid_write(dev_, report.data(), report.size()) < 0)
        return {};
    std::vector<uint8_t> answer(packet_, 0);
    const int n = hid_read_timeout(dev_, answer.data(), answer.size(), kReadTimeoutMs);
    // Zero is a timeout and a negative value an error. Both become an empty answer, which the
    // callers treat as a failure.
    if (n <= 0)
        return {};
    answer.resize(static_cast<size_t>(n));
    return answer;
}

uint8_t RawDap::transfer(const std::vector<uint8_t>& requests, std::vector<uint32_t>& values)
{
    const uint8_t response = decodeTransfer(exchange(encodeTransfer(requests, values)), requests, values);
    // Errors in the debug port are sticky: until they are cleared, later memory accesses would
    // fail as well.
    if (response != kTransferOk)
        clearErrors();
    return response;
}

void RawDap::clearErrors()
{
    std::vector<uint8_t> request{DapWriteAbort, 0};
    putWord(request, kAbortAll);
    // The answer is not examined, but it has to be read, or the next exchange would receive it as
    // its own.
    exchange(request);
}

std::string RawDap::open()
{
    if (hid_init() != 0)
        return "hid_init failed";
    hid_device_info* list = hid_enumerate(0, 0);
    if (list == nullptr)
        return "no probe enumerates";
    // Opens before the list is freed, because the path belongs to the list.
    dev_ = hid_open_path(list->path);
    hid_free_enumeration(list);
    if (dev_ == nullptr)
        return "the probe does not open";

    const std::vector<uint8_t> connected = exchange({DapConnect, kSwdPort});
    // The probe answers with the port it selected, so any value other than SWD is a failure.
    if (connected.size() < 2 || connected[1] != kSwdPort)
        return "DAP_Connect failed";
    // Line reset, JTAG-to-SWD switch, line reset, idle.
    exchange({DapSwjSequence, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    exchange({DapSwjSequence, 16, 0x9E, 0xE7});
    // 51 bits are six full bytes plus the low 3 bits of 0x07, all ones. A line reset needs at
    // least 50 clocks with the data line high.
    exchange({DapSwjSequence, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    exchange({DapSwjSequence, 8, 0x00});

    std::vector<uint32_t> v{0};
    // After a line reset, SWD requires this register to be read before any other access.
    if (transfer({kDpRead | kRegA0}, v) != kTransferOk)
        return "DPIDR does not read";
    // Drops errors left by an earlier session before the port is configured.
    clearErrors();
    v = {kPowerUpRequest};
    if (transfer({kDpWrite | kRegA4}, v) != kTransferOk)
        return "CTRL/STAT does not write";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        // Cleared on each round so that an old value cannot pass for an acknowledgement. Both
        // acknowledge bits must be set, and the check after the loop tells success from a timeout.
        v = {0};
        if (transfer({kDpRead | kRegA4}, v) == kTransferOk && (v[0] & kPowerUpAck) == kPowerUpAck)
            break;
    } while (std::chrono::steady_clock::now() < deadline);
    if ((v[0] & kPowerUpAck) != kPowerUpAck)
        return "the debug port does not power up";
    // SELECT goes first because it decides which access port and bank the CSW write reaches. It is
    // not written again, so later accesses depend on this choice.
    v = {0, kCswWordIncrement};
    if (transfer({kDpWrite | kRegA8, kApWrite | kRegA0}, v) != kTransferOk)
        return "SELECT/CSW do not write";
    return {};
}

bool RawDap::read32(uint32_t address, uint32_t& value)
{
    // The address goes into TAR, then the data register is read. Both travel in one request, and
    // only v[1] is filled.
    std::vector<uint32_t> v{address, 0};
    if (transfer({kApWrite | kRegA4, kApRead | kRegAC}, v) != kTransferOk)
        return false;
    value = v[1];
    return true;
}

uint32_t RawDap::read32(uint32_t address)
{
    uint32_t value = 0;
    // The marker can also be real memory content; use the other overload where a failure must be
    // noticed.
    return read32(address, value) ? value : 0xDEADBEEF;
}

bool RawDap::write32(uint32_t address, uint32_t value)
{
    std::vector<uint32_t> v{address, value};
    return transfer({kApWrite | kRegA4, kApWrite | kRegAC}, v) == kTransferOk;
}

bool RawDap::readWords(uint32_t address, uint32_t count, std::vector<uint32_t>& words)
{
    // Five header bytes precede the words of a block write, so a 64-byte packet holds (64 - 5) / 4
    // = 14 words. A read answer has four header bytes and fits as well.
    const uint32_t perBlock = static_cast<uint32_t>((packet_ - 5) / 4);
    while (count != 0) {
        // Words left before the 1 KB boundary: at 0x3F8 that is (1024 - 1016) / 4 = 2. TAR is then
        // set again for the next block. The address must be word-aligned.
        const uint32_t toPage = (kAutoIncrementPage - address % kAutoIncrementPage) / 4;
        const uint32_t n = std::min({count, perBlock, toPage});
        std::vector<uint32_t> tar{address};
        if (transfer({kApWrite | kRegA4}, tar) != kTransferOk)
            return false;
        const std::vector<uint8_t> answer =
            exchange(encodeTransferBlock(kApRead | kRegAC, static_cast<uint16_t>(n), {}));
        // All n words must be present and the response OK. Words from earlier blocks remain in the
        // output when a later one fails.
        if (answer.size() < 4 + 4 * n || answer[3] != kTransferOk) {
            clearErrors();
            return false;
        }
        for (uint32_t i = 0; i < n; ++i)
            words.push_back(getWord(answer, 4 + 4 * i));
        address += 4 * n;
        count -= n;
    }
    return true;
}

bool RawDap::writeWords(uint32_t address, const std::vector<uint32_t>& words)
{
    const uint32_t perBlock = static_cast<uint32_t>((packet_ - 5) / 4);
    size_t done = 0;
    while (done < words.size()) {
        const uint32_t toPage = (kAutoIncrementPage - address % kAutoIncrementPage) / 4;
        // The same limits as in readWords: what remains, what fits in a packet and what is left
        // before the boundary.
        const uint32_t n = std::min({static_cast<uint32_t>(words.size() - done), perBlock, toPage});
        std::vector<uint32_t> tar{address};
        if (transfer({kApWrite | kRegA4}, tar) != kTransferOk)
            return false;
        const std::vector<uint32_t> piece(words.begin() + done, words.begin() + done + n);
        const std::vector<uint8_t> answer =
            exchange(encodeTransferBlock(kApWrite | kRegAC, static_cast<uint16_t>(n), piece));
        if (answer.size() < 4 || answer[3] != kTransferOk) {
            clearErrors();
            return false;
        }
        address += 4 * n;
        done += n;
    }
    return true;
}

// Byte ranges are moved as the whole words that cover them; a write keeps the bytes of the
// first and last word outside the range.
bool RawDap::readBytes(uint32_t address, uint32_t count, std::vector<uint8_t>& bytes)
{
    const uint32_t first = address & ~3u;
    // Four bytes from 0x1001 end at 0x1005, so last becomes 0x1008 and two words are read from
    // 0x1000.
    const uint32_t last = (address + count + 3) & ~3u;
    std::vector<uint32_t> words;
    if (!readWords(first, (last - first) / 4, words))
        return false;
    bytes.clear();
    // Picks each byte from its word by address, the lowest address being the lowest byte.
    for (uint32_t at = address; at < address + count; ++at)
        bytes.push_back(static_cast<uint8_t>(words[(at - first) / 4] >> (8 * (at % 4))));
    return true;
}

bool RawDap::writeBytes(uint32_t address, const std::vector<uint8_t>& bytes)
{
    const uint32_t first = address & ~3u;
    const uint32_t last = (address + static_cast<uint32_t>(bytes.size()) + 3) & ~3u;
    std::vector<uint8_t> image;
    // The covering words are read first, even for an aligned range, so the memory must be readable
    // as well as writable.
    if (!readBytes(first, last - first, image))
        return false;
    std::copy(bytes.begin(), bytes.end(), image.begin() + (address - first));
    std::vector<uint32_t> words;
    for (size_t i = 0; i < image.size(); i += 4)
        words.push_back(getWord(image, i));
    return writeWords(first, words);
}

bool RawDap::halted()
{
    uint32_t dhcsr = 0;
    // A failed read counts as not halted, so waitHalted simply polls again.
    return read32(kDhcsr, dhcsr) && (dhcsr & kDhcsrHalted) != 0;
}

// The key in the upper half is needed for the core to accept the write, and halting works only
// with debug enabled.
bool RawDap::halt() { return write32(kDhcsr, kDhcsrKey | kDhcsrDebugEn | kDhcsrHalt) && waitHalted(2000); }

bool RawDap::resetHalt()
{
    // Debug and the reset catch must be set before the reset is requested, or the core would start
    // running its program.
    if (!write32(kDhcsr, kDhcsrKey | kDhcsrDebugEn | kDhcsrHalt) || !write32(kDemcr, kDemcrCoreReset | kDemcrTrace) ||
        !write32(kAircr, kAircrResetRequest))
        return false;
    return waitHalted(2000);
}

bool RawDap::writeCoreRegister(unsigned reg, uint32_t value)
{
    // The value goes in first, because writing the selector starts the transfer; bit 16 makes it a
    // write. The core must be halted.
    if (!write32(kDcrdr, value) || !write32(kDcrsr, reg | 0x10000))
        return false;
    uint32_t dhcsr = 0;
    for (int poll = 0; poll < 100; ++poll)
        if (read32(kDhcsr, dhcsr) && (dhcsr & kDhcsrRegReady))
            return true;
    return false;
}

uint32_t RawDap::readCoreRegister(unsigned reg)
{
    // The opposite order to a write: select, wait until ready, then fetch the value. A failure
    // returns 0, which a register can also hold.
    if (!write32(kDcrsr, reg))
        return 0;
    uint32_t dhcsr = 0;
    for (int poll = 0; poll < 100; ++poll)
        if (read32(kDhcsr, dhcsr) && (dhcsr & kDhcsrRegReady))
            return read32(kDcrdr);
    return 0;
}

// Writes DHCSR without the halt bit and returns at once; waitHalted() tells when the core stops
// again.
bool RawDap::run() { return write32(kDhcsr, kDhcsrKey | kDhcsrDebugEn); }

bool RawDap::step() { return write32(kDhcsr, kDhcsrKey | kDhcsrDebugEn | kDhcsrStep) && waitHalted(2000); }

bool RawDap::waitHalted(unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls at least once, even with a timeout of 0.
    do {
        if (halted())
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace bench
