/*
 * Answers a serial command protocol byte by byte while the boot pins select it. Bytes enter
 * through uartReceive, which first needs a sync to learn the rate, and go to take, which collects
 * them until commandLength says the command is complete. Then execute carries it out, reaching
 * memory through the target's bus and replying through answer. A run command hands over to the
 * core and ends the dialogue until the next reset.
 */
#include "uart_boot_loader.h"

#include "register_access.h"
#include "uart_line.h"

#include <algorithm>

namespace vsim {

namespace {

constexpr uint8_t kSync = 0x00;
constexpr uint8_t kSetBaud = 'B';
constexpr uint8_t kRead = 'Y';
constexpr uint8_t kWrite = 'L';
constexpr uint8_t kRun = 'R';
constexpr uint8_t kDone = 'K';
constexpr uint8_t kError = 'E';
constexpr size_t kAddressCountBytes = 9;  // command byte, address, count

// Bytes of a complete command, or 0 while the length is not yet known.
size_t commandLength(const std::vector<uint8_t>& c)
{
    switch (c[0]) {
    case kSetBaud:
    case kRun: return 5;
    case kRead: return kAddressCountBytes;
    case kWrite: {
        // Bytes 5 to 8 hold the count, so the length is known after nine bytes; a count of 4 gives
        // 13.
        if (c.size() < kAddressCountBytes)
            return 0;
        const uint32_t count = uint32_t(c[5]) | uint32_t(c[6]) << 8 | uint32_t(c[7]) << 16 | uint32_t(c[8]) << 24;
        // An over-long count is refused once its header is in.
        return count > UartBootLoader::kMaxCount ? kAddressCountBytes : kAddressCountBytes + count;
    }
    // An unknown byte counts as a complete command, so execute drops it and the next byte starts
    // afresh.
    default: return 1;
    }
}

}  // namespace

// The ROM is as large as the flash it stands in for and filled with 0xFF; it stays empty when the
// boot loader is not selected.
UartBootLoader::UartBootLoader(TargetContext& context, bool selected, bool silent, uint32_t flashBase,
                               uint32_t flashSize)
    : context_(context), selected_(selected), silent_(silent), rom_(selected ? flashSize : 0, 0xFF)
{
    if (selected) {
        // Initial SP, reset vector (Thumb), and at kRomIdleLoop: "1: wfi; b 1b".
        const uint32_t vectors[2] = {kStackTop, flashBase + kRomIdleLoop + 1};
        for (unsigned i = 0; i < 8; ++i)
            rom_[i] = uint8_t(vectors[i / 4] >> (8 * (i % 4)));
        const uint8_t idle[4] = {0x30, 0xBF, 0xFD, 0xE7};
        std::copy(idle, idle + 4, rom_.begin() + kRomIdleLoop);
    }
    reset();
}

bool UartBootLoader::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    (void)offset;
    (void)bytes;
    value = 0;
    return true;
}

bool UartBootLoader::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    (void)offset;
    (void)bytes;
    (void)value;
    return false;
}

void UartBootLoader::reset()
{
    running_ = selected_;
    baud_ = 0;
    command_.clear();
}

void UartBootLoader::uartReceive(uint8_t byte, uint32_t baud)
{
    if (!running_)
        return;
    if (silent_) {
        // Logged once per object, as reset leaves silenceLogged_ set.
        if (!silenceLogged_)
            context_.log("UART boot loader: silent (fault injected), bytes are dropped");
        silenceLogged_ = true;
        return;
    }
    if (baud_ == 0) {
        // The rate is measured on the long low phase of a 0x00 byte; other bytes are not a sync.
        if (byte != kSync)
            return;
        baud_ = baud;
        context_.log("UART boot loader: synchronised at " + std::to_string(baud) + " baud");
        answer({'\r', '\n'});
        return;
    }
    // The sender's rate may differ from the one in use here, so both go into the sampling.
    take(sampleUartFrame(byte, baud, baud_));
}

void UartBootLoader::take(uint8_t byte)
{
    // Zero is a sync only between commands; inside one it is an ordinary address, count or data
    // byte.
    if (command_.empty() && byte == kSync) {
        answer({'\r', '\n'});
        return;
    }
    command_.push_back(byte);
    const size_t length = commandLength(command_);
    if (length != 0 && command_.size() == length) {
        execute();
        command_.clear();
    }
}

uint32_t UartBootLoader::field(size_t at) const
{
    return uint32_t(command_[at]) | uint32_t(command_[at + 1]) << 8 | uint32_t(command_[at + 2]) << 16 |
           uint32_t(command_[at + 3]) << 24;
}

void UartBootLoader::execute()
{
    switch (command_[0]) {
    case kSetBaud: {
        const uint32_t baud = field(1);
        // Confirmed at the old rate, before the switch. A rate of 0 is confirmed but not taken,
        // because baud_ == 0 means not yet synchronised.
        answer({kSetBaud});
        if (baud != 0) {
            baud_ = baud;
            context_.log("UART boot loader: rate set to " + std::to_string(baud) + " baud");
        }
        break;
    }
    case kRead: {
        const uint32_t address = field(1), count = field(5);
        // A read of two bytes answers Y, the two bytes and K; a failure midway discards them and
        // sends E alone.
        std::vector<uint8_t> out{kRead};
        bool ok = count <= kMaxCount;
        for (uint32_t i = 0; ok && i < count; ++i) {
            uint32_t v = 0;
            ok = context_.busRead(address + i, 1, v);
            out.push_back(uint8_t(v));
        }
        out.push_back(kDone);
        answer(ok ? out : std::vector<uint8_t>{kError});
        break;
    }
    case kWrite: {
        const uint32_t address = field(1), count = field(5);
        const uint64_t end = uint64_t(address) + count;
        // The range may end right where the reserved RAM starts or begin right after it, but not
        // overlap it. A bus failure stops the loop with the earlier bytes already written.
        bool ok = count <= kMaxCount && (end <= kReservedRamBase || address >= kReservedRamBase + kReservedRamSize);
        for (uint32_t i = 0; ok && i < count; ++i)
            ok = context_.busWrite(address + i, 1, command_[kAddressCountBytes + i]);
        if (!ok)
            context_.log("UART boot loader: write of " + std::to_string(count) + " bytes at " + hex32(address) +
                         " refused");
        answer({ok ? kDone : kError});
        break;
    }
    case kRun: {
        const uint32_t address = field(1);
        // Sent before startCore, so the host has its confirmation before the program takes over.
        answer({kRun});
        context_.log("UART boot loader: run from " + hex32(address));
        running_ = false;
        context_.startCore(address, kStackTop);
        break;
    }
    default: break;  // not a command: ignored, as the boot loader waits for the next one
    }
}

void UartBootLoader::answer(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        context_.uartTransmit(b, baud_);
}

}  // namespace vsim
