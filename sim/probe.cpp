/*
 * Simulates a CMSIS-DAP debug probe on USB HID, in virtual time. writeReport() cuts the host's
 * data into reports of the packet size, exchange() runs each one through execute(), and the padded
 * answer waits in answers_ until readReport() takes it. Transfers and line sequences end at the
 * simulated debug port, while SWO and UART bytes come back from the machine through swoByte() and
 * uartByte() into buffers that later commands drain. A connect command has to select port_ before
 * transfers do anything. Exchanges, delays and idle() move the clock, which also ends a temporary
 * absence from the bus.
 */
#include "probe.h"
#include "armregs.h"

#include <chrono>
#include <cstdarg>
#include <thread>

namespace vsim {

namespace {

// Command IDs
enum : uint8_t {
    ID_INFO = 0x00,
    ID_HOST_STATUS = 0x01,
    ID_CONNECT = 0x02,
    ID_DISCONNECT = 0x03,
    ID_TRANSFER_CONFIGURE = 0x04,
    ID_TRANSFER = 0x05,
    ID_TRANSFER_BLOCK = 0x06,
    ID_TRANSFER_ABORT = 0x07,
    ID_WRITE_ABORT = 0x08,
    ID_DELAY = 0x09,
    ID_RESET_TARGET = 0x0A,
    ID_SWJ_PINS = 0x10,
    ID_SWJ_CLOCK = 0x11,
    ID_SWJ_SEQUENCE = 0x12,
    ID_SWD_CONFIGURE = 0x13,
    ID_JTAG_SEQUENCE = 0x14,
    ID_JTAG_CONFIGURE = 0x15,
    ID_JTAG_IDCODE = 0x16,
    ID_SWO_TRANSPORT = 0x17,
    ID_SWO_MODE = 0x18,
    ID_SWO_BAUDRATE = 0x19,
    ID_SWO_CONTROL = 0x1A,
    ID_SWO_STATUS = 0x1B,
    ID_SWO_DATA = 0x1C,
    ID_SWD_SEQUENCE = 0x1D,
    ID_FW_VERSION = 0x80,
    ID_UART_SETUP = 0x81,
    ID_UART_READ = 0x82,
    ID_UART_WRITE = 0x83,
    ID_FW_UPDATE = 0x84,
    ID_UART_STATE = 0x85,
    // Sent as the only meaningful byte of the answer to a command that is not supported, in place
    // of the echoed command ID.
    ID_INVALID = 0xFF,
};

constexpr uint8_t DAP_OK = 0x00, DAP_ERROR = 0xFF;
constexpr uint8_t PORT_SWD = 1, PORT_JTAG = 2;

// Transfer request bits
constexpr uint8_t RQ_APNDP = 0x01, RQ_RNW = 0x02, RQ_A32 = 0x0C, RQ_MATCH_VALUE = 0x10, RQ_MATCH_MASK = 0x20,
                  RQ_TIMESTAMP = 0x80;
// Combined with an OK acknowledge, so a failed value match answers 0x01 | 0x10 = 0x11. ackName()
// looks at the low three bits alone and would call that OK, so this bit has to be tested first.
constexpr uint8_t RESPONSE_MISMATCH = 0x10;
// Register addresses keep bits 3:2 in place, in the same form that masking a request with RQ_A32
// gives.
constexpr uint8_t DP_RDBUFF = 0x0C;

// Capabilities (DAP_Info 0xF0)
constexpr uint8_t CAP_SWD = 0x01, CAP_JTAG = 0x02, CAP_SWO_UART = 0x04, CAP_TIMER = 0x20;

constexpr uint8_t PIN_NRESET = 0x80;
constexpr uint32_t TIMER_HZ = 1000000;  // timestamps count virtual microseconds
// Both the size reported to the host and the limit that swoByte() enforces, so the two cannot
// drift apart.
constexpr uint32_t SWO_BUFFER = 4096;
constexpr uint32_t UART_BUFFER = 1024;
constexpr uint8_t PACKET_COUNT = 4;
constexpr uint8_t UART_STATE_ON = 0x01, UART_STATE_RX_READY = 0x08;
constexpr uint8_t SWO_STATUS_ACTIVE = 0x01, SWO_STATUS_OVERRUN = 0x80;

// Little-endian: bytes 0x34 0x12 give 0x1234. The caller must make sure that at + 1 lies inside
// the vector; nothing is checked here.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int. The caller guarantees four readable bytes.
uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Holds at most 255 characters and cuts longer output, which is why growing log texts are joined
// from several short calls.
std::string fmt(const char* f, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Uses the three acknowledge bits and ignores the others, so callers must handle the mismatch bit
// themselves.
const char* ackName(uint8_t r)
{
    switch (r & 7) {
    case 1: return "OK";
    case 2: return "WAIT";
    case 4: return "FAULT";
    case 7: return "NO_ACK";
    default: return "ERROR";
    }
}

const char* commandName(uint8_t id)
{
    switch (id) {
    case ID_INFO: return "DAP_Info";
    case ID_HOST_STATUS: return "DAP_HostStatus";
    case ID_CONNECT: return "DAP_Connect";
    case ID_DISCONNECT: return "DAP_Disconnect";
    case ID_TRANSFER_CONFIGURE: return "DAP_TransferConfigure";
    case ID_TRANSFER: return "DAP_Transfer";
    case ID_TRANSFER_BLOCK: return "DAP_TransferBlock";
    case ID_TRANSFER_ABORT: return "DAP_TransferAbort";
    case ID_WRITE_ABORT: return "DAP_WriteABORT";
    case ID_DELAY: return "DAP_Delay";
    case ID_RESET_TARGET: return "DAP_ResetTarget";
    case ID_SWJ_PINS: return "DAP_SWJ_Pins";
    case ID_SWJ_CLOCK: return "DAP_SWJ_Clock";
    case ID_SWJ_SEQUENCE: return "DAP_SWJ_Sequence";
    case ID_SWD_CONFIGURE: return "DAP_SWD_Configure";
    case ID_JTAG_SEQUENCE: return "DAP_JTAG_Sequence";
    case ID_JTAG_CONFIGURE: return "DAP_JTAG_Configure";
    case ID_JTAG_IDCODE: return "DAP_JTAG_IDCODE";
    case ID_SWO_TRANSPORT: return "DAP_SWO_Transport";
    case ID_SWO_MODE: return "DAP_SWO_Mode";
    case ID_SWO_BAUDRATE: return "DAP_SWO_Baudrate";
    case ID_SWO_CONTROL: return "DAP_SWO_Control";
    case ID_SWO_STATUS: return "DAP_SWO_Status";
    case ID_SWO_DATA: return "DAP_SWO_Data";
    case ID_SWD_SEQUENCE: return "DAP_SWD_Sequence";
    case ID_FW_VERSION: return "DAP_GetFirmwareVersion";
    case ID_UART_SETUP: return "DAP_UartSetup";
    case ID_UART_READ: return "DAP_UartRead";
    case ID_UART_WRITE: return "DAP_UartWrite";
    case ID_FW_UPDATE: return "DAP_FirmwareUpdate";
    case ID_UART_STATE: return "DAP_UartState";
    default: return "unknown";
    }
}

// A byte received at a rate more than 5 % away from the sender's loses its framing.
bool ratesMatch(uint32_t sender, uint32_t receiver)
{
    // A rate of zero means that no rate is set, and two zeros must not count as a match.
    if (sender == 0 || receiver == 0)
        return false;
    // Subtracting the smaller from the larger avoids unsigned wrap, and 64 bits leave room for the
    // factor 20. With a receiver at 100000, a sender at 105000 gives 5000 * 20 = 100000 and still
    // matches; 105001 gives 100020 and does not.
    uint64_t diff = sender > receiver ? sender - receiver : receiver - sender;
    return diff * 20 <= receiver;
}

// Inverting gives a wrong byte that is the same on every run, for example 0x41 becomes 0xBE, so
// simulations stay repeatable.
uint8_t garbled(uint8_t byte) { return uint8_t(~byte); }

}  // namespace

Probe::Probe(const ProbeOptions& options, const TargetModel& model, FILE* log) : opt_(options), log_(log)
{
    // The order matters: the debug port needs the machine, and the firmware model is made last
    // because it receives a reference to this probe, whose machine and debug port then exist.
    machine_ = std::make_unique<Machine>(model, opt_.machine, opt_.devices,
                                         [this](const std::string& line) { this->log(line); });
    dp_ = std::make_unique<DebugPort>(*machine_, model.dpidr, jtagDpIdcode(model.core), ahbApIdr(model.core),
                                      opt_.noTarget);
    dp_->injectWaits(opt_.waits);
    // Registers the probe as the receiver of the target's SWO and UART output, which arrives in
    // swoByte() and uartByte().
    machine_->setSwoPin(this);
    machine_->setUartPin(this);
    uartPeers_ = machine_->uartPeers();
    firmware_ = makeProbeFirmware(opt_.firmwareVersion, *this);
}

Probe::~Probe() = default;

void Probe::log(const std::string& line)
{
    if (log_) {
        std::fputs(line.c_str(), log_);
        std::fputc('\n', log_);
    }
}

bool Probe::present() const
{
    // Unplugged once the last of its exchanges has been answered and read.
    bool vanished = opt_.vanishAfter && stats_.exchanges >= opt_.vanishAfter && answers_.empty();
    return !opt_.noProbe && !vanished && !absent_;
}

// Hands out pointers to the live storage, not copies, so writing through them changes the state of
// the machine or firmware. The firmware's regions are added only if its model also implements
// NonVolatile; the cast gives null otherwise, also when there is no firmware.
std::vector<std::pair<std::string, std::vector<uint8_t>*>> Probe::nvRegions()
{
    auto all = machine_->nvRegions();
    if (auto* nv = dynamic_cast<NonVolatile*>(firmware_.get()))
        for (const NvRegion& r : nv->nvRegions())
            all.push_back({r.name, r.bytes});
    return all;
}

// While a command is being executed, leaving the bus at once would throw away the queue its answer
// is about to enter. The request is therefore stored and carried out by leaveBusWhenAnswered();
// outside a command it takes effect immediately.
void Probe::reenumerate(uint64_t absentUs, const std::string& version)
{
    if (answering_)
        pendingReenumeration_ = std::make_pair(absentUs, version);
    else
        leaveBus(absentUs, version);
}

// Called after an answer is queued and again after one is read. With two answers queued the probe
// stays until the second is read; after a command without an answer and with an empty queue it
// leaves at once.
void Probe::leaveBusWhenAnswered()
{
    if (pendingReenumeration_ && answers_.empty()) {
        leaveBus(pendingReenumeration_->first, pendingReenumeration_->second);
        pendingReenumeration_.reset();
    }
}

// Drops unread answers and sets the virtual time of return, which advance() checks. An empty
// version removes an earlier override, so firmwareVersion() asks the firmware model again.
void Probe::leaveBus(uint64_t absentUs, const std::string& version)
{
    absent_ = true;
    absentUntilUs_ = nowUs() + absentUs;
    versionOverride_ = version;
    ++generation_;
    answers_.clear();
    log(fmt("[%lluus] probe leaves the bus for %lluus, returns as version \"%s\"", (unsigned long long)nowUs(),
            (unsigned long long)absentUs, version.c_str()));
}

// While the probe is absent writeReport() refuses data, so no exchange moves the clock and the
// absence would not end. Each call here adds one frame: with frames of 1000 us, an absence of 5000
// us is over after five calls.
void Probe::idle()
{
    if (absent_)
        advance(opt_.frameUs);
}

// The absence is checked last so that it is compared with the time after this step, which lets the
// probe return within the same call.
void Probe::advance(uint64_t us)
{
    machine_->advance(us);
    if (firmware_)
        firmware_->advance(us);
    if (absent_ && nowUs() >= absentUntilUs_)
        absent_ = false;
}

std::vector<uint8_t> Probe::reportDescriptor() const
{
    // The report count item 0x96 takes two bytes, low byte first: a packet size of 64 gives 0x40
    // 0x00, and 512 gives 0x00 0x02.
    uint8_t lo = uint8_t(opt_.packetSize), hi = uint8_t(opt_.packetSize >> 8);
    return {0x06, 0x00, 0xFF,  // usage page (vendor defined 0xFF00)
            0x09, 0x01,        // usage 1
            0xA1, 0x01,        // collection (application)
            0x15, 0x00,        //   logical minimum 0
            0x26, 0xFF, 0x00,  //   logical maximum 255
            0x75, 0x08,        //   report size 8 bits
            0x96, lo,   hi,    //   report count = packet size
            0x09, 0x01,        //   usage 1
            0x81, 0x02,        //   input (data, variable, absolute)
            0x96, lo,   hi,    //   report count = packet size
            0x09, 0x01,        //   usage 1
            0x91, 0x02,        //   output (data, variable, absolute)
            0xC0};             // end collection
}

int Probe::writeReport(const std::vector<uint8_t>& payload)
{
    // present() stays true while the last answer before the unplugging is unread, so the exchange
    // count is tested as well: that answer can still be read, but nothing more can be written.
    if (!present() || (opt_.vanishAfter && stats_.exchanges >= opt_.vanishAfter))
        return -1;
    const size_t p = opt_.packetSize;
    if (payload.size() > p && !opt_.oversizePass)
        return -1;
    // The HID stack delivers reports of the device's size: longer data arrives cut into
    // several reports, shorter data padded with zeros.
    for (size_t at = 0; at == 0 || at < payload.size(); at += p) {
        if (opt_.vanishAfter && stats_.exchanges >= opt_.vanishAfter)
            break;  // the rest of the data never reaches an unplugged probe
        // With a packet size of 64, a payload of 100 bytes makes two reports, the second with 36
        // bytes of data and 28 zeros. An empty payload still sends one report of zeros, because
        // the loop always runs for offset 0.
        std::vector<uint8_t> report(p, 0);
        for (size_t i = 0; i < p && at + i < payload.size(); ++i)
            report[i] = payload[at + i];
        ++stats_.reportsOut;
        exchange(report);
        // The exchange may have taken the probe off the bus; the remaining pieces are then
        // dropped.
        if (!present())
            break;
    }
    // One more than the payload length, even if the probe went away before the last piece: 64
    // bytes return 65.
    return int(payload.size() + 1);
}

// Returns -1 when the probe is gone, 0 when no answer is waiting and 1 when report has been
// filled. It does not wait or advance the clock.
int Probe::readReport(std::vector<uint8_t>& report)
{
    if (!present())
        return -1;
    if (answers_.empty())
        return 0;
    report = std::move(answers_.front());
    answers_.pop_front();
    ++stats_.reportsIn;
    // Has to follow the removal from the queue, since a pending departure waits for the queue to
    // be empty.
    leaveBusWhenAnswered();
    return 1;
}

void Probe::exchange(const std::vector<uint8_t>& request)
{
    // Counted before the option checks, so muteFrom, shortAnswer and vanishAfter number exchanges
    // from 1, and a muteFrom or vanishAfter of 0 switches that behaviour off.
    ++stats_.exchanges;
    uint8_t id = request[0];
    ++stats_.commands[id];
    std::string text;
    bool answer = true;
    std::vector<uint8_t> resp;
    if (opt_.muteFrom && stats_.exchanges >= opt_.muteFrom) {
        // A hung probe firmware: the report is taken on the bus, and nothing happens.
        text = " -> no answer (probe stopped answering)";
        answer = false;
    } else if (opt_.unknownCommands.count(id)) {
        // A probe firmware without this command answers as to any command it does not know.
        resp = {ID_INVALID};
        text = " -> unknown command (fault)";
    } else {
        // Set around execute() only, so that a reenumerate() called by the firmware model in the
        // middle of a command is deferred.
        answering_ = true;
        resp = execute(request, text, answer);
        answering_ = false;
    }
    if (answer) {
        if (stats_.exchanges == opt_.shortAnswer && !resp.empty()) {
            // A faulty firmware's short report: the answer's last byte and the padding missing.
            resp.pop_back();
            text += " (answer cut short)";
        } else {
            // Pads with zeros to the full report size, and equally cuts an answer that has grown
            // beyond it.
            resp.resize(opt_.packetSize, 0);
        }
        answers_.push_back(std::move(resp));
    }
    // Must come after the answer is queued. Before that the queue could look empty, and the
    // departure would happen ahead of the answer.
    leaveBusWhenAnswered();
    log(fmt("%s #%llu id=0x%02X", commandName(id), (unsigned long long)stats_.exchanges, id) + text);
    // Every exchange costs one frame of virtual time, answered or not. A departure has already
    // happened by now, so this frame counts towards the absence.
    advance(opt_.frameUs);
    // This sleeps in wall-clock time and leaves virtual time alone.
    if (opt_.paceUs)
        std::this_thread::sleep_for(std::chrono::microseconds(opt_.paceUs));
    if (opt_.vanishAfter && stats_.exchanges == opt_.vanishAfter)
        log("probe unplugged after this exchange");
}

// The version given at the last departure wins, then the firmware model's own, and the configured
// one is used only without a model.
std::string Probe::firmwareVersion() const
{
    if (!versionOverride_.empty())
        return versionOverride_;
    return firmware_ ? firmware_->version() : opt_.firmwareVersion;
}

// Builds the answer with the command ID echoed first, adds the log text, and clears answer for
// commands that get no reply. Fields are read at fixed offsets, which relies on writeReport()
// passing full, zero-padded reports: a field the host left out reads as zero.
std::vector<uint8_t> Probe::execute(const std::vector<uint8_t>& rq, std::string& text, bool& answer)
{
    const uint8_t id = rq[0];
    std::vector<uint8_t> r{id};
    switch (id) {
    case ID_INFO: return info(rq[1], text);
    case ID_HOST_STATUS:
        text = fmt(" type=%u status=%u", rq[1], rq[2]);
        r.push_back(DAP_OK);
        return r;
    case ID_CONNECT: {
        uint8_t want = rq[1] == 0 ? PORT_SWD : rq[1];
        // The attempt is counted only for a valid port, because the && stops before the increment
        // otherwise. With refusedConnect at 2, the second valid connect answers 0, and a port
        // selected earlier is lost too.
        port_ = (want == PORT_SWD || want == PORT_JTAG) && ++connects_ != opt_.refusedConnect ? want : 0;
        r.push_back(port_);
        text = fmt(" port=%u -> %u", rq[1], port_);
        return r;
    }
    case ID_DISCONNECT:
        port_ = 0;
        r.push_back(DAP_OK);
        return r;
    case ID_TRANSFER_CONFIGURE:
        idleCycles_ = rq[1];
        waitRetries_ = u16(rq, 2);
        matchRetries_ = u16(rq, 4);
        text = fmt(" idle=%u wait=%u match=%u", idleCycles_, waitRetries_, matchRetries_);
        r.push_back(DAP_OK);
        return r;
    case ID_TRANSFER: return transfer(rq, text);
    case ID_TRANSFER_BLOCK: return transferBlock(rq, text);
    case ID_TRANSFER_ABORT:
        answer = false;  // nothing is in progress between reports; the command has no answer
        return r;
    case ID_WRITE_ABORT: {
        uint32_t v = u32(rq, 2);
        text = fmt(" index=%u value=0x%08X", rq[1], v);
        // On SWD the abort is a write to debug port register 0 and uses the usual WAIT retries.
        // JTAG has a separate abort operation that returns no acknowledge here, so it is reported
        // as OK.
        if (port_ == PORT_SWD)
            r.push_back(wireWrite(false, 0, v) == Ack::OK ? DAP_OK : DAP_ERROR);
        else if (port_ == PORT_JTAG) {
            dp_->jtagAbort(v);
            r.push_back(DAP_OK);
        } else
            r.push_back(DAP_ERROR);
        text += fmt(" -> %s", r[1] == DAP_OK ? "OK" : "ERROR");
        return r;
    }
    case ID_DELAY: {
        uint16_t us = u16(rq, 1);
        text = fmt(" us=%u", us);
        // Passes in virtual time only, on top of the frame that exchange() adds.
        advance(us);
        r.push_back(DAP_OK);
        return r;
    }
    case ID_RESET_TARGET:
        pulseReset();
        r.push_back(DAP_OK);
        r.push_back(1);  // a reset sequence was executed
        return r;
    case ID_SWJ_PINS: return swjPins(rq, text);
    case ID_SWJ_CLOCK:
        text = fmt(" clock=%u", u32(rq, 1));
        // Zero is the one rate refused. The value is not stored, so the clock rate has no effect
        // on timing.
        r.push_back(u32(rq, 1) ? DAP_OK : DAP_ERROR);
        return r;
    case ID_SWJ_SEQUENCE: return swjSequence(rq, text);
    case ID_SWD_CONFIGURE:
        text = fmt(" cfg=0x%02X", rq[1]);
        r.push_back(DAP_OK);
        return r;
    case ID_JTAG_SEQUENCE: return jtagSequence(rq, text);
    case ID_SWD_SEQUENCE: return swdSequence(rq, text);
    case ID_JTAG_CONFIGURE: {
        jtagDevices_ = rq[1];
        jtagIrLength_ = jtagDevices_ ? rq[2] : 0;
        // Only a chain of a single device with a 4-bit instruction register, the length an ARM
        // JTAG debug port has, counts as matching. Other non-empty layouts are accepted too, but
        // their IDCODE reads as 0.
        jtagConfigured_ = jtagDevices_ == 1 && jtagIrLength_ == 4;
        text = fmt(" devices=%u ir=%u", jtagDevices_, jtagIrLength_);
        r.push_back(jtagDevices_ ? DAP_OK : DAP_ERROR);
        return r;
    }
    case ID_JTAG_IDCODE: {
        if (port_ != PORT_JTAG || rq[1] >= jtagDevices_) {
            r.push_back(DAP_ERROR);
            // The zero word keeps the answer at six bytes, which the log line below needs to read
            // the code back at offset 2.
            put32(r, 0);
        } else {
            uint32_t code = jtagConfigured_ ? dp_->jtagIdcode() : 0;
            r.push_back(DAP_OK);
            put32(r, code);
        }
        text = fmt(" index=%u -> 0x%08X", rq[1], u32(r, 2));
        return r;
    }
    case ID_SWO_TRANSPORT:
    case ID_SWO_MODE:
    case ID_SWO_BAUDRATE:
    case ID_SWO_CONTROL:
    case ID_SWO_STATUS:
    case ID_SWO_DATA:
        // Without SWO support these commands leave the switch and get the same answer as an
        // unknown one.
        if (!opt_.swo)
            break;
        return swoCommand(rq, text);
    case ID_FW_VERSION: {
        std::string v = firmwareVersion();
        // The text starts right after the command ID and ends with a zero; unlike the strings of
        // info(), it has no length byte.
        r.insert(r.end(), v.begin(), v.end());
        r.push_back(0);
        text = " -> \"" + v + "\"";
        return r;
    }
    case ID_UART_SETUP:
    case ID_UART_READ:
    case ID_UART_WRITE:
    case ID_UART_STATE: return uartCommand(rq, text);
    case ID_FW_UPDATE: {
        text = rq[1] == 2 ? fmt(" sub=2 count=%u", rq[2]) : fmt(" sub=%u", rq[1]);
        if (!firmware_) {
            r.push_back(0);
            return r;
        }
        // The firmware model gets the request without its command ID but with the zero padding. An
        // empty result means that no answer is sent.
        std::vector<uint8_t> body = firmware_->firmwareUpdate(std::vector<uint8_t>(rq.begin() + 1, rq.end()));
        if (body.empty()) {
            answer = false;
            return r;
        }
        r.insert(r.end(), body.begin(), body.end());
        return r;
    }
    default: break;
    }
    text = " (not supported)";
    return {ID_INVALID};
}

// Every case must push the length byte first and then the data, because the log line at the end
// reads r[1].
std::vector<uint8_t> Probe::info(uint8_t id, std::string& text)
{
    std::vector<uint8_t> r{ID_INFO};
    auto str = [&](const std::string& s) {
        if (s.empty()) {
            r.push_back(0);
            return;
        }
        // The length includes the terminating zero: "2.1.1" is sent as 6, five characters and a
        // zero. A string without characters is sent as length 0 with no terminator.
        r.push_back(uint8_t(s.size() + 1));
        r.insert(r.end(), s.begin(), s.end());
        r.push_back(0);
    };
    switch (id) {
    case 0x01: str(opt_.manufacturer); break;
    case 0x02: str(opt_.product); break;
    case 0x03: str(opt_.serial); break;
    case 0x04: str("2.1.1"); break;
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08: str(""); break;
    case 0x09: str(firmwareVersion()); break;
    case 0xF0:
        r.push_back(1);
        // Without SWO the bits add up to 0x01 | 0x02 | 0x20 = 0x23, with it to 0x27.
        r.push_back(CAP_SWD | CAP_JTAG | CAP_TIMER | (opt_.swo ? CAP_SWO_UART : 0));
        break;
    case 0xF1:
        r.push_back(4);
        put32(r, TIMER_HZ);
        break;
    case 0xFD:
        if (opt_.swo) {
            r.push_back(4);
            put32(r, SWO_BUFFER);
        } else {
            r.push_back(0);
        }
        break;
    case 0xFE:
        r.push_back(1);
        r.push_back(PACKET_COUNT);
        break;
    case 0xFF:
        r.push_back(2);
        put16(r, uint16_t(opt_.packetSize));
        break;
    default: r.push_back(0); break;
    }
    text = fmt(" id=0x%02X -> len=%u", id, r[1]);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Transfers

Ack Probe::wireOnce(bool ap, bool read, uint8_t a32, uint32_t& value)
{
    // Anything but JTAG goes out as SWD, including port_ 0, so callers have to rule out an
    // unconnected probe first.
    return port_ == PORT_JTAG ? dp_->jtagTransfer(ap, read, a32, value) : dp_->swdTransfer(ap, read, a32, value);
}

Ack Probe::wireRead(bool ap, uint8_t a32, uint32_t& value)
{
    Ack ack;
    // Counts the repeats after the first attempt: waitRetries_ of 2 allows three attempts, and 0
    // allows one. If WAIT persists it is returned to the caller.
    unsigned retry = waitRetries_;
    while ((ack = wireOnce(ap, true, a32, value)) == Ack::WAIT && retry--)
        ;
    if (ack != Ack::OK || !ap || port_ == PORT_JTAG)
        return ack;
    // An access port read on SWD is posted: its data (or its error) comes with RDBUFF.
    retry = waitRetries_;
    // The second access gets a full retry budget of its own and overwrites value, since what the
    // first one delivered is not the requested data.
    while ((ack = wireOnce(false, true, DP_RDBUFF, value)) == Ack::WAIT && retry--)
        ;
    return ack;
}

// For an access port write on SWD, OK means only that the write was accepted. transfer() and
// transferBlock() therefore read RDBUFF afterwards to learn whether it succeeded.
Ack Probe::wireWrite(bool ap, uint8_t a32, uint32_t value)
{
    Ack ack;
    unsigned retry = waitRetries_;
    while ((ack = wireOnce(ap, false, a32, value)) == Ack::WAIT && retry--)
        ;
    return ack;
}

// Address 0x0C on an access port is the data register of a memory access port, so only target data
// enters the statistics, at four bytes per access; address and control registers do not.
void Probe::countData(bool ap, uint8_t a32, bool read)
{
    if (!ap || a32 != 0x0C)
        return;
    (read ? stats_.bytesRead : stats_.bytesWritten) += 4;
}

// Runs a list of mixed requests until one fails or the report ends. The answer starts with the
// command ID, the number of completed requests and the last response, both filled in at the end,
// followed by the data of the reads.
std::vector<uint8_t> Probe::transfer(const std::vector<uint8_t>& rq, std::string& text)
{
    std::vector<uint8_t> r{ID_TRANSFER, 0, 0};
    const size_t end = rq.size();
    uint8_t count = rq[2];
    text = fmt(" index=%u count=%u", rq[1], count);
    if (port_ == 0 || (port_ == PORT_JTAG && rq[1] >= jtagDevices_)) {
        text += " -> done=0 (not connected)";
        return r;
    }
    size_t at = 3;
    uint8_t done = 0, response = 0;
    // True only while the latest access on the wire is an access port write. A read or a debug
    // port write clears it; setting the match mask leaves it alone, as nothing goes out on the
    // wire.
    bool postedWrite = false;
    for (uint8_t i = 0; i < count; ++i) {
        if (at >= end)
            break;
        uint8_t req = rq[at++];
        bool ap = req & RQ_APNDP, read = req & RQ_RNW;
        uint8_t a32 = req & RQ_A32;
        // Writes, mask settings and value matches carry a 32-bit word after the request byte and
        // take five bytes; a plain read takes one.
        bool needsValue = !read || (req & RQ_MATCH_VALUE);
        if (needsValue && at + 4 > end)
            break;
        uint32_t value = needsValue ? u32(rq, at) : 0;
        if (needsValue)
            at += 4;
        const char* kind = ap ? "AP" : "DP";
        if (read && (req & RQ_MATCH_VALUE)) {
            text += fmt(" [M %s 0x%02X==0x%08X/0x%08X]", kind, a32, value, matchMask_);
            uint32_t got = 0;
            Ack ack;
            unsigned retry = matchRetries_;
            // Repeats only on a mismatch, and each read has its own WAIT retries inside
            // wireRead(). With matchRetries_ of 3 there are up to four reads. Only the value read
            // is masked: with mask 0x0F, reading 0x35 gives 0x05 and matches a value of 0x05.
            while ((ack = wireRead(ap, a32, got)) == Ack::OK && (got & matchMask_) != value && retry--)
                ;
            countData(ap, a32, true);
            postedWrite = false;
            if (ack != Ack::OK) {
                response = uint8_t(ack);
                break;
            }
            if ((got & matchMask_) != value) {
                // The break skips the increment of done, so the host sees the failed match as the
                // first request not completed.
                response = uint8_t(Ack::OK) | RESPONSE_MISMATCH;
                break;
            }
            response = uint8_t(Ack::OK);
        } else if (read) {
            text += fmt(" [R %s 0x%02X]", kind, a32);
            // Taken before the access and placed ahead of its data. Cut to 32 bits, it wraps after
            // about 71 minutes of virtual time.
            uint32_t stamp = uint32_t(nowUs());
            Ack ack = wireRead(ap, a32, value);
            postedWrite = false;
            response = uint8_t(ack);
            if (ack != Ack::OK)
                break;
            countData(ap, a32, true);
            if (req & RQ_TIMESTAMP)
                put32(r, stamp);
            put32(r, value);
            text += fmt("=0x%08X", value);
        } else if (req & RQ_MATCH_MASK) {
            text += fmt(" [MASK 0x%08X]", value);
            // Stored in the probe, so the mask also applies to value matches in later reports
            // until it is set again.
            matchMask_ = value;
            response = uint8_t(Ack::OK);
        } else {
            text += fmt(" [W %s 0x%02X=0x%08X]", kind, a32, value);
            uint32_t stamp = uint32_t(nowUs());
            Ack ack = wireWrite(ap, a32, value);
            response = uint8_t(ack);
            if (ack != Ack::OK)
                break;
            countData(ap, a32, false);
            postedWrite = ap;
            if (req & RQ_TIMESTAMP)
                put32(r, stamp);
        }
        ++done;
    }
    // A posted access port write is confirmed by reading RDBUFF at the end.
    if (postedWrite && response == uint8_t(Ack::OK) && port_ == PORT_SWD) {
        uint32_t dummy;
        // A write that failed after being accepted shows up here. The response then reports the
        // error although done still includes that write; the value read is discarded.
        response = uint8_t(wireRead(false, DP_RDBUFF, dummy));
    }
    r[1] = done;
    r[2] = response;
    text += fmt(" -> done=%u ack=%s", done, response & RESPONSE_MISMATCH ? "MISMATCH" : ackName(response));
    return r;
}

// Repeats one request on the same register. The count takes two bytes, at offset 2 of the request
// and offset 1 of the answer, and write data begins at offset 5.
std::vector<uint8_t> Probe::transferBlock(const std::vector<uint8_t>& rq, std::string& text)
{
    std::vector<uint8_t> r{ID_TRANSFER_BLOCK, 0, 0, 0};
    uint16_t count = u16(rq, 2);
    uint8_t req = rq[4];
    bool ap = req & RQ_APNDP, read = req & RQ_RNW;
    uint8_t a32 = req & RQ_A32;
    text = fmt(" index=%u count=%u [%c %s 0x%02X]", rq[1], count, read ? 'R' : 'W', ap ? "AP" : "DP", a32);
    const size_t p = opt_.packetSize;
    // The header is four bytes in a read's answer and five in a write's request. A 64-byte packet
    // thus holds 60 / 4 = 15 words to read, or 59 / 4 = 14 words to write.
    size_t limit = read ? (p - 4) / 4 : (p - 5) / 4;
    // Checked before the first access, so a refused block leaves the target untouched. The limit
    // also keeps the write data read below inside the report.
    if (port_ == 0 || count > limit || (port_ == PORT_JTAG && rq[1] >= jtagDevices_)) {
        text += count > limit ? " -> done=0 (too long for one packet)" : " -> done=0 (not connected)";
        return r;
    }
    uint16_t done = 0;
    uint8_t response = uint8_t(Ack::OK);
    for (; done < count; ++done) {
        uint32_t value = read ? 0 : u32(rq, 5 + 4 * done);
        Ack ack = read ? wireRead(ap, a32, value) : wireWrite(ap, a32, value);
        response = uint8_t(ack);
        // Leaves done at the number of words that succeeded; for reads, the answer holds exactly
        // that many.
        if (ack != Ack::OK)
            break;
        countData(ap, a32, read);
        if (read)
            put32(r, value);
    }
    // One closing read covers the whole block, as only its last write can still be unconfirmed.
    if (!read && ap && response == uint8_t(Ack::OK) && port_ == PORT_SWD && count > 0) {
        uint32_t dummy;
        response = uint8_t(wireRead(false, DP_RDBUFF, dummy));
    }
    r[1] = uint8_t(done);
    r[2] = uint8_t(done >> 8);
    r[3] = response;
    text += fmt(" -> done=%u ack=%s", done, ackName(response));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Lines

void Probe::pulseReset()
{
    // The line is active low: false puts the target into reset and true releases it, with no
    // advance() in between.
    machine_->setResetPin(false);
    machine_->setResetPin(true);
}

std::vector<uint8_t> Probe::swjPins(const std::vector<uint8_t>& rq, std::string& text)
{
    uint8_t out = rq[1], select = rq[2];
    // Only selected pins change. With pins_ at 0x80, an output of 0x01 and a selection of 0x81
    // give 0x01: pin 0 goes high and reset goes low.
    pins_ = uint8_t((pins_ & ~select) | (out & select));
    text = fmt(" output=0x%02X select=0x%02X wait=%u", out, select, u32(rq, 3));
    // Reset is passed on only if it was selected, so moving other pins cannot release or assert
    // it. The wait time is logged and not acted on.
    if (select & PIN_NRESET)
        machine_->setResetPin(pins_ & PIN_NRESET);
    // Inputs: the lines read back as driven; nRESET as the target holds it.
    uint8_t in = uint8_t((pins_ & ~PIN_NRESET) | (machine_->resetPin() ? PIN_NRESET : 0));
    text += fmt(" -> 0x%02X", in);
    return {ID_SWJ_PINS, in};
}

std::vector<uint8_t> Probe::swjSequence(const std::vector<uint8_t>& rq, std::string& text)
{
    // The count is one byte, in which 0 stands for 256.
    unsigned bits = rq[1] ? rq[1] : 256;
    text = fmt(" bits=%u", bits);
    // Bits go out on TMS, lowest bit of each byte first, while TDI keeps its last level. The
    // second condition stops at the end of the report when the count promises more bits than it
    // holds.
    for (unsigned i = 0; i < bits && 2 + i / 8 < rq.size(); ++i)
        dp_->jtagClock((rq[2 + i / 8] >> (i % 8)) & 1, lastTdi_);
    return {ID_SWJ_SEQUENCE, DAP_OK};
}

// The clock count of a JTAG or SWD sequence's info byte: bits 5:0, where 0 means 64.
static unsigned sequenceClocks(uint8_t infoByte)
{
    constexpr uint8_t kClockMask = 0x3F;
    constexpr unsigned kZeroMeans = 64;
    return infoByte & kClockMask ? infoByte & kClockMask : kZeroMeans;
}

std::vector<uint8_t> Probe::jtagSequence(const std::vector<uint8_t>& rq, std::string& text)
{
    std::vector<uint8_t> r{ID_JTAG_SEQUENCE, DAP_OK};
    unsigned sequences = rq[1];
    size_t at = 2;
    text = fmt(" count=%u", sequences);
    for (unsigned s = 0; s < sequences; ++s) {
        if (at >= rq.size()) {
            r[1] = DAP_ERROR;
            break;
        }
        uint8_t infoByte = rq[at++];
        unsigned tcks = sequenceClocks(infoByte);
        bool tms = infoByte & 0x40, capture = infoByte & 0x80;
        // Rounds up to whole bytes: 10 clocks take two.
        size_t bytes = (tcks + 7) / 8;
        if (at + bytes > rq.size()) {
            // Sequences before this one have already been clocked, and what they captured stays in
            // the answer next to the error status.
            r[1] = DAP_ERROR;
            break;
        }
        std::vector<uint8_t> tdo(bytes, 0);
        // TMS is constant within a sequence; TDI is taken lowest bit first, and the TDO bit of the
        // same clock lands at the same position in tdo.
        for (unsigned i = 0; i < tcks; ++i) {
            bool tdi = (rq[at + i / 8] >> (i % 8)) & 1;
            if (dp_->jtagClock(tms, tdi))
                tdo[i / 8] |= uint8_t(1u << (i % 8));
            // Remembered because the SWJ and SWD sequences have no TDI data and hold the line at
            // this level.
            lastTdi_ = tdi;
        }
        at += bytes;
        // Sequences without the capture flag are clocked all the same; only their TDO data is left
        // out.
        if (capture)
            r.insert(r.end(), tdo.begin(), tdo.end());
        text += fmt(" [%u tms=%d%s]", tcks, tms, capture ? " tdo" : "");
    }
    return r;
}

std::vector<uint8_t> Probe::swdSequence(const std::vector<uint8_t>& rq, std::string& text)
{
    std::vector<uint8_t> r{ID_SWD_SEQUENCE, DAP_OK};
    unsigned sequences = rq[1];
    size_t at = 2;
    text = fmt(" count=%u", sequences);
    for (unsigned s = 0; s < sequences; ++s) {
        if (at >= rq.size()) {
            r[1] = DAP_ERROR;
            break;
        }
        uint8_t infoByte = rq[at++];
        unsigned clocks = sequenceClocks(infoByte);
        size_t bytes = (clocks + 7) / 8;
        // An input sequence has no data bytes in the request, so the next info byte follows
        // directly. Whole bytes are returned: 33 clocks give five bytes of 0xFF.
        if (infoByte & 0x80) {
            // Input: nobody drives SWDIO outside a packet, and its pull-up reads high.
            r.insert(r.end(), bytes, 0xFF);
            text += fmt(" [in %u]", clocks);
            continue;
        }
        if (at + bytes > rq.size()) {
            r[1] = DAP_ERROR;
            break;
        }
        // SWDIO shares its pin with TMS, so output bits take the same path as in swjSequence().
        for (unsigned i = 0; i < clocks; ++i)
            dp_->jtagClock((rq[at + i / 8] >> (i % 8)) & 1, lastTdi_);
        at += bytes;
        text += fmt(" [out %u]", clocks);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// SWO capture

void Probe::swoByte(uint8_t byte, uint32_t baud)
{
    // Bytes that arrive outside a running capture, or in a mode other than 1, are lost without
    // setting the overrun flag.
    if (!swoActive_ || swoMode_ != 1)
        return;
    // A full buffer keeps the older bytes and drops the new one. The flag stays set until a new
    // capture starts.
    if (swoBuffer_.size() >= SWO_BUFFER) {
        swoOverrun_ = true;
        return;
    }
    swoBuffer_.push_back(ratesMatch(baud, swoBaud_) ? byte : garbled(byte));
}

std::vector<uint8_t> Probe::swoCommand(const std::vector<uint8_t>& rq, std::string& text)
{
    const uint8_t id = rq[0];
    std::vector<uint8_t> r{id};
    // Taken before the switch, so it describes the state as the command finds it.
    uint8_t status = uint8_t((swoActive_ ? SWO_STATUS_ACTIVE : 0) | (swoOverrun_ ? SWO_STATUS_OVERRUN : 0));
    switch (id) {
    case ID_SWO_TRANSPORT:
        // Only trace data through DAP_SWO_Data exists on a HID probe.
        r.push_back(rq[1] <= 1 && !swoActive_ ? DAP_OK : DAP_ERROR);
        if (r[1] == DAP_OK)
            swoTransport_ = rq[1];
        text = fmt(" transport=%u", rq[1]);
        break;
    case ID_SWO_MODE:
        // The settings cannot be changed while a capture runs; the host has to stop it first.
        r.push_back(rq[1] <= 1 && !swoActive_ ? DAP_OK : DAP_ERROR);
        if (r[1] == DAP_OK)
            swoMode_ = rq[1];
        text = fmt(" mode=%u", rq[1]);
        break;
    case ID_SWO_BAUDRATE:
        // Any rate is accepted and echoed. One that does not fit the target's shows up as inverted
        // bytes in swoByte().
        swoBaud_ = u32(rq, 1);
        put32(r, swoBaud_);
        text = fmt(" baud=%u", swoBaud_);
        break;
    case ID_SWO_CONTROL:
        // Cleared only on the change from stopped to running. Stopping keeps the unread bytes for
        // a later data command, and a repeated start does not lose them.
        if (rq[1] == 1 && !swoActive_) {
            swoBuffer_.clear();
            swoOverrun_ = false;
        }
        swoActive_ = rq[1] == 1;
        r.push_back(DAP_OK);
        text = fmt(" control=%u", rq[1]);
        break;
    case ID_SWO_STATUS:
        r.push_back(status);
        put32(r, uint32_t(swoBuffer_.size()));
        break;
    case ID_SWO_DATA: {
        // The smallest of what the host asked for, the room after the four header bytes and what
        // is buffered; a 64-byte packet carries at most 60.
        size_t n = std::min<size_t>({u16(rq, 1), opt_.packetSize - 4, swoBuffer_.size()});
        r.push_back(status);
        put16(r, uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            r.push_back(swoBuffer_.front());
            swoBuffer_.pop_front();
        }
        text = fmt(" max=%u -> %zu", u16(rq, 1), n);
        break;
    }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// UART bridge

void Probe::uartByte(uint8_t byte, uint32_t baud)
{
    // Bytes are dropped while the bridge is off or its buffer is full; unlike SWO, no flag records
    // the loss.
    if (!uartOn_ || uartRx_.size() >= UART_BUFFER)
        return;
    uartRx_.push_back(ratesMatch(baud, uartBaud_) ? byte : garbled(byte));
}

std::vector<uint8_t> Probe::uartCommand(const std::vector<uint8_t>& rq, std::string& text)
{
    const uint8_t id = rq[0];
    std::vector<uint8_t> r{id};
    switch (id) {
    case ID_UART_SETUP:
        uartOn_ = rq[1] == 1;
        uartBaud_ = u32(rq, 2);
        // Switching off discards unread input, whereas a new setup with the bridge on changes the
        // rate and keeps it.
        if (!uartOn_)
            uartRx_.clear();
        r.push_back(DAP_OK);
        text = fmt(" enable=%u baud=%u bits=%u", rq[1], uartBaud_, rq[6]);
        break;
    case ID_UART_READ: {
        // The header is three bytes here, so a 64-byte packet carries at most 61.
        size_t n = std::min<size_t>({u16(rq, 1), opt_.packetSize - 3, uartRx_.size()});
        put16(r, uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            r.push_back(uartRx_.front());
            uartRx_.pop_front();
        }
        text = fmt(" max=%u -> %zu", u16(rq, 1), n);
        break;
    }
    case ID_UART_WRITE: {
        // The bytes go out on the line at once: hosts pace the bridge with sleeps of wall-clock
        // time that virtual time does not see, so the line time is not made to wait for frames.
        size_t n = std::min<size_t>(u16(rq, 1), opt_.packetSize - 3);
        bool accepted = uartOn_;
        for (size_t i = 0; accepted && i < n; ++i)
            for (UartPeer* peer : uartPeers_)
                peer->uartReceive(rq[3 + i], uartBaud_);
        // Acceptance depends only on the bridge being on: 0 means that all n bytes went to every
        // peer, 1 that none were sent.
        r.push_back(accepted ? 0 : 1);
        text = fmt(" n=%zu -> %s", n, accepted ? "OK" : "FULL");
        break;
    }
    case ID_UART_STATE: {
        // With the bridge on and input waiting, the result is 0x01 | 0x08 = 0x09.
        uint8_t state = uint8_t((uartOn_ ? UART_STATE_ON : 0) | (uartRx_.empty() ? 0 : UART_STATE_RX_READY));
        r.push_back(state);
        text = fmt(" -> 0x%02X", state);
        break;
    }
    }
    return r;
}

}  // namespace vsim
