// The target's SWJ-DP: the line monitor that switches between JTAG, SWD and the dormant state,
// the JTAG TAP (one device, IR length 4), the DP registers and MEM-AP 0 (an AHB-AP).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace vsim {

class Machine;

enum class Ack : uint8_t { OK = 1, WAIT = 2, FAULT = 4, NONE = 7 };

class DebugPort
{
public:
    enum class Mode { Jtag, Swd, Dormant };

    DebugPort(Machine& machine, uint32_t dpidr, uint32_t jtagIdcode, uint32_t apIdr, bool deadLines);

    // SWDIO/TMS driven by the probe for one clock each (SWJ sequences, the TMS of JTAG sequences).
    void lineBit(bool swdio);
    // One TCK cycle of the JTAG TAP; returns TDO. TMS is also seen by the line monitor.
    bool jtagClock(bool tms, bool tdi);
    // A complete SWD or JTAG register transfer as one packet on the wire.
    Ack swdTransfer(bool ap, bool read, uint8_t a32, uint32_t& value);
    Ack jtagTransfer(bool ap, bool read, uint8_t a32, uint32_t& value);
    void jtagAbort(uint32_t value);
    // IDCODE scan through the TAP (IR IDCODE, 32-bit DR); 0 when the lines are dead.
    uint32_t jtagIdcode();

    Mode mode() const { return mode_; }
    void injectWaits(uint64_t n) { waitsLeft_ += n; }

private:
    Ack access(bool jtag, bool ap, bool read, uint8_t a32, uint32_t& value);
    Ack dpAccess(bool jtag, bool read, uint8_t a32, uint32_t& value);
    bool apAccess(bool read, uint8_t addr, uint32_t& value);
    bool memAccess(bool read, uint32_t address, uint32_t& value, bool increment);
    void abort(uint32_t value);
    bool sticky() const;
    void watchSequences();

    // JTAG TAP
    enum class Tap {
        Reset,
        Idle,
        SelectDr,
        CaptureDr,
        ShiftDr,
        Exit1Dr,
        PauseDr,
        Exit2Dr,
        UpdateDr,
        SelectIr,
        CaptureIr,
        ShiftIr,
        Exit1Ir,
        PauseIr,
        Exit2Ir,
        UpdateIr
    };
    static Tap nextTap(Tap s, bool tms);
    void tapCapture();
    void tapUpdate();
    unsigned drLength() const;

    Machine& machine_;
    uint32_t dpidr_, idcode_, apIdr_;  // SW-DP DPIDR, JTAG-DP IDCODE, AHB-AP IDR
    bool dead_;
    Mode mode_ = Mode::Jtag;
    bool swdLockout_ = true;    // after a line reset only a DPIDR read is answered
    std::deque<bool> history_;  // the last bits on SWDIO/TMS, newest at the back
    unsigned onesRun_ = 0;

    // DP registers
    uint32_t ctrl_ = 0;  // writable part and sticky bits of CTRL/STAT
    uint32_t select_ = 0;
    uint32_t rdbuff_ = 0;
    uint64_t waitsLeft_ = 0;

    // MEM-AP
    uint32_t csw_ = 0x00000002;  // word size, no increment
    uint32_t tar_ = 0;

    // TAP
    Tap tap_ = Tap::Reset;
    uint8_t ir_ = 0xE, irShift_ = 0;
    uint64_t drShift_ = 0;
    uint32_t jtagResult_ = 0;  // read result delivered by the next DPACC/APACC capture
    uint8_t jtagAck_ = 0x2;
};

}  // namespace vsim
