// The simulated debug probe: the standard debug-probe command set over HID reports, its SWO
// capture, its UART bridge and its firmware, with the target (Machine, DebugPort) behind it.
#pragma once

#include "debug_port.h"
#include "device.h"
#include "machine.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vsim {

struct ProbeOptions
{
    std::string target = "azurin";
    unsigned packetSize = 64;
    uint16_t vid = 0x1209, pid = 0x0001;
    std::string product = "Sim Vexlo Probe";
    std::string manufacturer = "The Quorvel Company";
    std::string serial = "VSIM0001";
    std::string firmwareVersion = "103";
    bool swo = true;
    bool oversizePass = true;  // Linux hidraw: over-long writes are cut into reports
    uint64_t frameUs = 1000;
    uint64_t paceUs = 0;  // wall time each exchange takes, as a probe answering once a frame; 0: none
    // faults
    bool noProbe = false;
    bool noTarget = false;
    uint64_t waits = 0;
    uint64_t vanishAfter = 0;           // 0: never
    uint64_t muteFrom = 0;              // exchange from which no command is answered; 0: never
    uint64_t shortAnswer = 0;           // exchange whose answer lacks its last byte and the padding; 0: never
    std::set<uint8_t> unknownCommands;  // command IDs answered as unknown (0xFF), doing nothing
    uint64_t refusedConnect = 0;        // DAP_Connect (counted from 1) that answers failure; 0: never
    MachineFaults machine;
    DeviceOptions devices;  // options of the peripheral models (--boot, device faults)
};

struct ProbeStats
{
    uint64_t exchanges = 0, reportsOut = 0, reportsIn = 0;
    uint64_t bytesRead = 0, bytesWritten = 0;
    std::map<uint8_t, uint64_t> commands;
};

class Probe : public ProbeControl, public SwoPin, public UartPin
{
public:
    Probe(const ProbeOptions& options, const TargetModel& model, FILE* log);
    ~Probe() override;

    // USB presence: false while unplugged, absent for re-enumeration, or never present.
    bool present() const;
    unsigned generation() const { return generation_; }
    // One OUT report from the host (payload without report ID). Returns the bytes the write
    // reports (report ID included) or -1.
    int writeReport(const std::vector<uint8_t>& payload);
    // Next IN report: 1 and the report, 0 when none is pending, -1 when the device is gone.
    int readReport(std::vector<uint8_t>& report);
    // A host request while the probe is away from the bus still lets virtual time pass.
    void idle();
    std::vector<uint8_t> reportDescriptor() const;
    const ProbeOptions& options() const { return opt_; }

    Machine& machine() { return *machine_; }
    // What --state keeps: the target's non-volatile memories and the probe's own firmware.
    std::vector<std::pair<std::string, std::vector<uint8_t>*>> nvRegions();
    void nvLoaded() { machine_->nvLoaded(); }
    const ProbeStats& stats() const { return stats_; }
    uint64_t nowUs() const override { return machine_->nowUs(); }
    void log(const std::string& line) override;
    void reenumerate(uint64_t absentUs, const std::string& version) override;
    void swoByte(uint8_t byte, uint32_t baud) override;
    void uartByte(uint8_t byte, uint32_t baud) override;

private:
    void exchange(const std::vector<uint8_t>& request);
    std::vector<uint8_t> execute(const std::vector<uint8_t>& rq, std::string& text, bool& answer);
    void advance(uint64_t us);

    // Commands
    std::vector<uint8_t> info(uint8_t id, std::string& text);
    std::vector<uint8_t> transfer(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> transferBlock(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> swjPins(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> swjSequence(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> jtagSequence(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> swdSequence(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> swoCommand(const std::vector<uint8_t>& rq, std::string& text);
    std::vector<uint8_t> uartCommand(const std::vector<uint8_t>& rq, std::string& text);
    std::string firmwareVersion() const;

    // One register transfer as the probe firmware performs it: WAIT retries, posted reads.
    Ack wireRead(bool ap, uint8_t a32, uint32_t& value);
    Ack wireWrite(bool ap, uint8_t a32, uint32_t value);
    Ack wireOnce(bool ap, bool read, uint8_t a32, uint32_t& value);
    void countData(bool ap, uint8_t a32, bool read);
    void pulseReset();

    ProbeOptions opt_;
    FILE* log_;
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<DebugPort> dp_;
    std::unique_ptr<ProbeFirmware> firmware_;
    ProbeStats stats_;
    std::deque<std::vector<uint8_t>> answers_;

    // Host-visible probe state
    uint8_t port_ = 0;       // 0 none, 1 SWD, 2 JTAG
    uint64_t connects_ = 0;  // DAP_Connect commands so far
    uint8_t jtagDevices_ = 0, jtagIrLength_ = 0;
    bool jtagConfigured_ = false;
    uint16_t waitRetries_ = 100, matchRetries_ = 0;
    uint32_t matchMask_ = 0;
    uint8_t idleCycles_ = 0;
    uint8_t pins_ = 0xFF;  // pin outputs last driven (nRESET high)
    bool lastTdi_ = true;

    // USB presence
    uint64_t absentUntilUs_ = 0;
    bool absent_ = false;
    unsigned generation_ = 1;
    std::string versionOverride_;
    // A restart asked for while a command is being answered waits until that answer is read.
    bool answering_ = false;
    std::optional<std::pair<uint64_t, std::string>> pendingReenumeration_;
    void leaveBus(uint64_t absentUs, const std::string& version);
    void leaveBusWhenAnswered();

    // SWO capture
    uint8_t swoTransport_ = 0, swoMode_ = 0;
    uint32_t swoBaud_ = 0;
    bool swoActive_ = false, swoOverrun_ = false;
    std::deque<uint8_t> swoBuffer_;

    // UART bridge
    bool uartOn_ = false;
    uint32_t uartBaud_ = 0;
    std::deque<uint8_t> uartRx_;
    std::vector<UartPeer*> uartPeers_;
};

}  // namespace vsim
