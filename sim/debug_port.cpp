/*
 * Simulates an Arm debug port with one memory access port behind it, reached over SWD or JTAG.
 * Bits on the shared SWDIO/TMS line feed a monitor that switches the port between JTAG, SWD and
 * dormant, and transfers are answered only in the matching mode. Whole SWD or JTAG transfers and
 * scans clocked bit by bit all meet in access(), which applies waits and sticky errors before it
 * hands on to the debug port registers or the access port. Memory accesses end in the Machine's
 * debugRead and debugWrite.
 */
#include "debug_port.h"
#include "machine.h"

namespace vsim {

namespace {

// CTRL/STAT
constexpr uint32_t ORUNDETECT = 1u << 0;
constexpr uint32_t STICKYORUN = 1u << 1;
constexpr uint32_t STICKYCMP = 1u << 4;
constexpr uint32_t STICKYERR = 1u << 5;
constexpr uint32_t READOK = 1u << 6;
constexpr uint32_t WDATAERR = 1u << 7;
constexpr uint32_t CDBGRSTREQ = 1u << 26;
constexpr uint32_t CDBGRSTACK = 1u << 27;
constexpr uint32_t CDBGPWRUPREQ = 1u << 28;
constexpr uint32_t CDBGPWRUPACK = 1u << 29;
constexpr uint32_t CSYSPWRUPREQ = 1u << 30;
constexpr uint32_t CSYSPWRUPACK = 1u << 31;
// Leaves out the sticky flags, READOK and the three acknowledge bits, so a plain CTRL/STAT write
// cannot set them. The request bits 26, 28 and 30 are inside the mask.
constexpr uint32_t CTRL_WRITABLE = 0x54FFFF0D;
constexpr uint32_t STICKY_ALL = STICKYORUN | STICKYCMP | STICKYERR | WDATAERR;

// ABORT
constexpr uint32_t DAPABORT = 1u << 0;
constexpr uint32_t STKCMPCLR = 1u << 1;
constexpr uint32_t STKERRCLR = 1u << 2;
constexpr uint32_t WDERRCLR = 1u << 3;
constexpr uint32_t ORUNERRCLR = 1u << 4;

// DP register addresses (A[3:2] << 2)
constexpr uint8_t DP_IDR_ABORT = 0x0, DP_CTRL = 0x4, DP_SELECT_RESEND = 0x8, DP_RDBUFF = 0xC;

// MEM-AP registers
constexpr uint8_t AP_CSW = 0x00, AP_TAR = 0x04, AP_DRW = 0x0C, AP_BD0 = 0x10, AP_BD3 = 0x1C;
constexpr uint8_t AP_CFG = 0xF4, AP_BASE = 0xF8, AP_IDR = 0xFC;
constexpr uint32_t CSW_SIZE_MASK = 0x7;
constexpr uint32_t CSW_ADDRINC_SHIFT = 4;
constexpr uint32_t CSW_DEVICE_EN = 1u << 6;
// Keeps the size field, the increment field and the top byte of a CSW write. DeviceEn is not
// stored but added on each read.
constexpr uint32_t CSW_STORED = 0xFF000037;
constexpr uint32_t ROM_BASE_PRESENT = 0xE00FF003;
constexpr uint32_t INC_OFF = 0, INC_SINGLE = 1, INC_PACKED = 2;

// JTAG instructions (IR length 4)
constexpr uint8_t IR_ABORT = 0x8, IR_DPACC = 0xA, IR_APACC = 0xB, IR_IDCODE = 0xE;
constexpr uint8_t JTAG_ACK_OK_FAULT = 0x2, JTAG_ACK_WAIT = 0x1;
constexpr unsigned ACC_DR_BITS = 35;

// Line sequences (sent least significant bit first).
constexpr uint32_t JTAG_TO_SWD = 0xE79E;
constexpr uint32_t SWD_TO_JTAG = 0xE73C;
constexpr uint32_t SWD_TO_DORMANT = 0xE3BC;
constexpr uint32_t JTAG_TO_DORMANT = 0x33BBBBBA;  // 31 bits
constexpr uint32_t SWD_ACTIVATION = 0x1A;         // 8 bits
constexpr uint32_t JTAG_ACTIVATION = 0x00A;       // 12 bits
const uint8_t SELECTION_ALERT[16] = {0x92, 0xF3, 0x09, 0x62, 0x95, 0x2D, 0x85, 0x86,
                                     0xE9, 0xAF, 0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19};
constexpr unsigned LINE_RESET_ONES = 50;
// Must cover the longest pattern looked for: a 128-bit selection alert, 4 low bits and a 12-bit
// activation code make 144 bits.
constexpr size_t HISTORY_BITS = 256;

}  // namespace

// With deadLines set, transfers get no acknowledge, TDO stays low and the IDCODE reads 0.
DebugPort::DebugPort(Machine& machine, uint32_t dpidr, uint32_t jtagIdcode, uint32_t apIdr, bool deadLines)
    : machine_(machine), dpidr_(dpidr), idcode_(jtagIdcode), apIdr_(apIdr), dead_(deadLines)
{}

// ---------------------------------------------------------------------------------------------
// Line monitor

void DebugPort::lineBit(bool swdio)
{
    history_.push_back(swdio);
    if (history_.size() > HISTORY_BITS)
        history_.pop_front();
    onesRun_ = swdio ? onesRun_ + 1 : 0;
    watchSequences();
}

void DebugPort::watchSequences()
{
    const size_t n = history_.size();
    // Compares the bits that end `skip` bits before the newest one, each byte least significant
    // bit first. With 200 bits held, 128 wanted and 12 skipped, the comparison starts at index 60.
    auto endsWith = [&](const uint8_t* bytes, unsigned bits, unsigned skip) {
        if (n < bits + skip)
            return false;
        size_t start = n - skip - bits;
        for (unsigned i = 0; i < bits; ++i)
            if (history_[start + i] != bool((bytes[i / 8] >> (i % 8)) & 1))
                return false;
        return true;
    };
    auto endsWithValue = [&](uint32_t value, unsigned bits, unsigned skip = 0) {
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        return endsWith(bytes, bits, skip);
    };
    // Counts the unbroken ones just before the last `bits` bits, stopping at 50. The index n -
    // bits is unsigned, so this may run only after endsWithValue has shown that many bits are
    // held; the order of the && operands below ensures it.
    auto onesBefore = [&](unsigned bits) {
        unsigned count = 0;
        for (size_t i = n - bits; i > 0 && history_[i - 1] && count < LINE_RESET_ONES; --i)
            ++count;
        return count;
    };

    switch (mode_) {
    case Mode::Jtag:
        if (endsWithValue(JTAG_TO_SWD, 16) && onesBefore(16) >= LINE_RESET_ONES) {
            mode_ = Mode::Swd;
            // Every way into SWD sets the lockout, so the first transfer answered is a DPIDR read.
            swdLockout_ = true;
        } else if (endsWithValue(JTAG_TO_DORMANT, 31) && onesBefore(31) >= 5) {
            mode_ = Mode::Dormant;
        }
        break;
    case Mode::Swd:
        if (onesRun_ >= LINE_RESET_ONES)
            swdLockout_ = true;  // line reset
        if (endsWithValue(SWD_TO_JTAG, 16) && onesBefore(16) >= LINE_RESET_ONES) {
            mode_ = Mode::Jtag;
            tap_ = Tap::Reset;
            ir_ = IR_IDCODE;
        } else if (endsWithValue(SWD_TO_DORMANT, 16) && onesBefore(16) >= LINE_RESET_ONES) {
            mode_ = Mode::Dormant;
        }
        break;
    case Mode::Dormant:
        // The parts are matched from the newest backwards: 8 activation bits, 4 low bits before
        // them, then the alert, which is therefore skipped by 8 + 4 = 12. The JTAG code has 12
        // bits, which makes its skip 16.
        if (endsWithValue(SWD_ACTIVATION, 8) && endsWithValue(0, 4, 8) && endsWith(SELECTION_ALERT, 128, 12)) {
            mode_ = Mode::Swd;
            swdLockout_ = true;
        } else if (endsWithValue(JTAG_ACTIVATION, 12) && endsWithValue(0, 4, 12) &&
                   endsWith(SELECTION_ALERT, 128, 16)) {
            mode_ = Mode::Jtag;
            tap_ = Tap::Reset;
            ir_ = IR_IDCODE;
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// JTAG TAP

DebugPort::Tap DebugPort::nextTap(Tap s, bool tms)
{
    // Five clocks with TMS high reach Reset from any state, for example ShiftDr, Exit1Dr,
    // UpdateDr, SelectDr, SelectIr, Reset.
    switch (s) {
    case Tap::Reset: return tms ? Tap::Reset : Tap::Idle;
    case Tap::Idle: return tms ? Tap::SelectDr : Tap::Idle;
    case Tap::SelectDr: return tms ? Tap::SelectIr : Tap::CaptureDr;
    case Tap::CaptureDr: return tms ? Tap::Exit1Dr : Tap::ShiftDr;
    case Tap::ShiftDr: return tms ? Tap::Exit1Dr : Tap::ShiftDr;
    case Tap::Exit1Dr: return tms ? Tap::UpdateDr : Tap::PauseDr;
    case Tap::PauseDr: return tms ? Tap::Exit2Dr : Tap::PauseDr;
    case Tap::Exit2Dr: return tms ? Tap::UpdateDr : Tap::ShiftDr;
    case Tap::UpdateDr: return tms ? Tap::SelectDr : Tap::Idle;
    case Tap::SelectIr: return tms ? Tap::Reset : Tap::CaptureIr;
    case Tap::CaptureIr: return tms ? Tap::Exit1Ir : Tap::ShiftIr;
    case Tap::ShiftIr: return tms ? Tap::Exit1Ir : Tap::ShiftIr;
    case Tap::Exit1Ir: return tms ? Tap::UpdateIr : Tap::PauseIr;
    case Tap::PauseIr: return tms ? Tap::Exit2Ir : Tap::PauseIr;
    case Tap::Exit2Ir: return tms ? Tap::UpdateIr : Tap::ShiftIr;
    case Tap::UpdateIr: return tms ? Tap::SelectDr : Tap::Idle;
    }
    return Tap::Reset;
}

unsigned DebugPort::drLength() const
{
    switch (ir_) {
    case IR_IDCODE: return 32;
    case IR_DPACC:
    case IR_APACC:
    case IR_ABORT: return ACC_DR_BITS;
    default: return 1;  // BYPASS and unimplemented instructions
    }
}

void DebugPort::tapCapture()
{
    switch (ir_) {
    case IR_IDCODE: drShift_ = idcode_; break;
    case IR_DPACC:
    case IR_APACC:
    // A scan shifts out the outcome of the previous access, with the acknowledge in bits 0 to 2
    // and the data above it. A host therefore needs a further scan to fetch what a read returned.
    case IR_ABORT: drShift_ = (uint64_t(jtagResult_) << 3) | jtagAck_; break;
    default: drShift_ = 0; break;
    }
}

void DebugPort::tapUpdate()
{
    if (ir_ != IR_DPACC && ir_ != IR_APACC && ir_ != IR_ABORT)
        return;
    // Bit 0 is the read flag, bits 1 and 2 are A[3:2], and the data starts at bit 3. Low bits 101
    // thus mean a read of register 0x8.
    bool read = drShift_ & 1;
    uint8_t a32 = uint8_t((drShift_ >> 1) & 3) << 2;
    uint32_t data = uint32_t(drShift_ >> 3);
    if (ir_ == IR_ABORT) {
        if (!read && a32 == 0)
            abort(data);
        return;
    }
    uint32_t value = data;
    Ack ack = access(true, ir_ == IR_APACC, read, a32, value);
    jtagAck_ = ack == Ack::WAIT ? JTAG_ACK_WAIT : JTAG_ACK_OK_FAULT;
    jtagResult_ = read ? value : 0;
}

bool DebugPort::jtagClock(bool tms, bool tdi)
{
    bool tdo = false;
    if (!dead_ && mode_ == Mode::Jtag) {
        // The shift follows the state before this clock's TMS, and the capture or update follows
        // the state entered. The clock that leaves a shift state with TMS high still moves a bit,
        // so a 35-bit scan is 34 clocks with TMS low and one with it high.
        if (tap_ == Tap::ShiftDr) {
            unsigned len = drLength();
            tdo = drShift_ & 1;
            drShift_ = (drShift_ >> 1) | (uint64_t(tdi) << (len - 1));
        } else if (tap_ == Tap::ShiftIr) {
            tdo = irShift_ & 1;
            irShift_ = uint8_t((irShift_ >> 1) | (tdi << 3));
        }
        tap_ = nextTap(tap_, tms);
        switch (tap_) {
        case Tap::Reset: ir_ = IR_IDCODE; break;
        case Tap::CaptureDr: tapCapture(); break;
        case Tap::CaptureIr: irShift_ = 0x1; break;
        case Tap::UpdateDr: tapUpdate(); break;
        case Tap::UpdateIr: ir_ = irShift_ & 0xF; break;
        default: break;
        }
    }
    // The monitor gets the bit in every mode, because the sequences that switch to JTAG are sent
    // while the TAP is inactive. It runs after the TAP step, so a switch takes effect from the
    // next clock.
    lineBit(tms);
    return tdo;
}

uint32_t DebugPort::jtagIdcode()
{
    if (dead_ || mode_ != Mode::Jtag)
        return 0;
    // Leaves the instruction and the TAP state as a scan clocked bit by bit would, so both ways of
    // access can be mixed.
    ir_ = IR_IDCODE;
    tap_ = Tap::Idle;
    return idcode_;
}

// ---------------------------------------------------------------------------------------------
// Register transfers

Ack DebugPort::swdTransfer(bool ap, bool read, uint8_t a32, uint32_t& value)
{
    // Bits from before and after a transfer must not join into a line reset or a switch sequence,
    // so the history starts afresh even when the transfer goes unanswered.
    history_.clear();
    onesRun_ = 0;
    if (dead_ || mode_ != Mode::Swd)
        return Ack::NONE;
    if (swdLockout_) {
        // After a line reset the SW-DP answers nothing but a DPIDR read.
        if (ap || !read || a32 != DP_IDR_ABORT)
            return Ack::NONE;
        swdLockout_ = false;
    }
    return access(false, ap, read, a32, value);
}

Ack DebugPort::jtagTransfer(bool ap, bool read, uint8_t a32, uint32_t& value)
{
    if (dead_ || mode_ != Mode::Jtag)
        return Ack::NONE;
    ir_ = ap ? IR_APACC : IR_DPACC;
    tap_ = Tap::Idle;
    return access(true, ap, read, a32, value);
}

void DebugPort::jtagAbort(uint32_t value)
{
    if (dead_ || mode_ != Mode::Jtag)
        return;
    ir_ = IR_ABORT;
    tap_ = Tap::Idle;
    abort(value);
}

bool DebugPort::sticky() const { return ctrl_ & STICKY_ALL; }

void DebugPort::abort(uint32_t value)
{
    // Each bit acts on its own, and flags whose clear bit is 0 stay set.
    if (value & DAPABORT)
        waitsLeft_ = 0;  // the stalled access port transaction is abandoned
    if (value & STKCMPCLR)
        ctrl_ &= ~STICKYCMP;
    if (value & STKERRCLR)
        ctrl_ &= ~STICKYERR;
    if (value & WDERRCLR)
        ctrl_ &= ~WDATAERR;
    if (value & ORUNERRCLR)
        ctrl_ &= ~STICKYORUN;
}

Ack DebugPort::access(bool jtag, bool ap, bool read, uint8_t a32, uint32_t& value)
{
    // These accesses pass while an error is sticky; otherwise an SWD host could neither read the
    // cause nor clear it through ABORT.
    bool exempt = !ap && ((read && (a32 == DP_IDR_ABORT || a32 == DP_CTRL)) || (!read && a32 == DP_IDR_ABORT));
    bool stalls = ap || (read && a32 == DP_RDBUFF);
    // Waits are used up one per attempt: with waitsLeft_ at 2, two attempts get WAIT and the third
    // goes on. With overrun detection on, those waits also set STICKYORUN, so over SWD the third
    // attempt gets FAULT until the flag is cleared.
    if (stalls && waitsLeft_ > 0) {
        --waitsLeft_;
        if (ctrl_ & ORUNDETECT)
            ctrl_ |= STICKYORUN;
        return Ack::WAIT;
    }
    if (sticky() && !exempt) {
        if (!jtag)
            return Ack::FAULT;
        // Debug port accesses still go through over JTAG, since CTRL/STAT has to be written there
        // to clear the flags.
        if (ap) {
            value = 0;  // a JTAG-DP discards access port transactions while an error is sticky
            return Ack::OK;
        }
    }
    if (!ap)
        return dpAccess(jtag, read, a32, value);

    // SELECT bits 4 to 7 give the bank and a32 the register in it: SELECT 0xF0 with a32 0xC
    // addresses 0xFC, the IDR.
    uint8_t addr = uint8_t(((select_ >> 4) & 0xF) << 4) | a32;
    uint32_t data = read ? 0 : value;
    // Until the debug power-up request is set, an access port transfer fails without reaching
    // apAccess.
    bool ok = (ctrl_ & CDBGPWRUPREQ) && apAccess(read, addr, data);
    if (!ok) {
        ctrl_ |= STICKYERR;
        ctrl_ &= ~READOK;
        value = 0;
        return Ack::OK;  // posted: the error shows in the next acknowledge
    }
    if (read) {
        // The data is answered at once and also kept, so a later RDBUFF read repeats it. Writes
        // leave the kept value alone.
        rdbuff_ = data;
        value = data;
        ctrl_ |= READOK;
    }
    return Ack::OK;
}

Ack DebugPort::dpAccess(bool jtag, bool read, uint8_t a32, uint32_t& value)
{
    if (read) {
        switch (a32) {
        case DP_IDR_ABORT: value = dpidr_; break;
        case DP_CTRL: {
            uint32_t v = ctrl_;
            // Acknowledges are derived from the request bits at each read, so a requested power-up
            // or reset shows as done immediately and drops with its request.
            if (v & CDBGPWRUPREQ)
                v |= CDBGPWRUPACK;
            if (v & CSYSPWRUPREQ)
                v |= CSYSPWRUPACK;
            if (v & CDBGRSTREQ)
                v |= CDBGRSTACK;
            value = v;
            break;
        }
        case DP_SELECT_RESEND: value = jtag ? select_ : rdbuff_; break;
        case DP_RDBUFF: value = rdbuff_; break;
        }
        return Ack::OK;
    }
    switch (a32) {
    case DP_IDR_ABORT:
        // Over JTAG an abort has its own instruction, so a write to this address does nothing.
        if (!jtag)
            abort(value);
        break;
    case DP_CTRL:
        // Writing 0x50000020 over JTAG clears STICKYERR and keeps both power-up requests. Over SWD
        // the same write leaves the flag set.
        if (jtag)
            ctrl_ &= ~(value & STICKY_ALL);  // JTAG-DP clears sticky flags by writing ones
        ctrl_ = (ctrl_ & ~CTRL_WRITABLE) | (value & CTRL_WRITABLE);
        break;
    case DP_SELECT_RESEND: select_ = value; break;
    case DP_RDBUFF: break;
    }
    return Ack::OK;
}

bool DebugPort::apAccess(bool read, uint8_t addr, uint32_t& value)
{
    if ((select_ >> 24) != 0) {
        value = 0;  // no access port at this APSEL: reads as zero, writes ignored
        return true;
    }
    switch (addr) {
    case AP_CSW:
        if (read)
            value = csw_ | CSW_DEVICE_EN;
        else
            csw_ = value & CSW_STORED;
        return true;
    case AP_TAR:
        if (read)
            value = tar_;
        else
            tar_ = value;
        return true;
    case AP_DRW: {
        uint32_t inc = (csw_ >> CSW_ADDRINC_SHIFT) & 3;
        unsigned size = 1u << (csw_ & CSW_SIZE_MASK);
        if (inc != INC_PACKED || size == 4)
            return memAccess(read, tar_, value, inc == INC_SINGLE || inc == INC_PACKED);
        // Packed: several narrow transfers fill the lanes of one data word.
        uint32_t word = read ? 0 : value;
        // Four byte or two halfword transfers, each at the TAR the previous one advanced.
        // memAccess places each part in its own byte lanes, so the parts of a read can simply be
        // ORed. A failure part way leaves TAR at the failing part, with the earlier ones already
        // done.
        for (unsigned i = 0; i < 4 / size; ++i) {
            uint32_t lane = 0;
            uint32_t part = word;
            if (!memAccess(read, tar_, read ? lane : part, true))
                return false;
            if (read)
                word |= lane;
        }
        value = word;
        return true;
    }
    case AP_CFG: value = read ? 0 : value; return true;
    case AP_BASE:
        if (read)
            value = ROM_BASE_PRESENT;
        return true;
    case AP_IDR:
        if (read)
            value = apIdr_;
        return true;
    default:
        if (addr >= AP_BD0 && addr <= AP_BD3) {
            // The four registers map to the 16-byte block around TAR, always as whole words and
            // without moving TAR. With TAR at 0xE000EDF0, register 0x14 reaches 0xE000EDF4.
            uint32_t address = (tar_ & ~0xFu) | (addr - AP_BD0);
            return read ? machine_.debugRead(address, 4, value) : machine_.debugWrite(address, 4, value);
        }
        if (read)
            value = 0;
        return true;
    }
}

bool DebugPort::memAccess(bool read, uint32_t address, uint32_t& value, bool increment)
{
    uint32_t sizeCode = csw_ & CSW_SIZE_MASK;
    if (sizeCode > 2)
        return false;  // only byte, halfword and word transfers exist on this bus
    unsigned bytes = 1u << sizeCode;
    // An address that is not a multiple of the size is rounded down. Narrow data travels in the
    // lanes its address selects: a byte at an address ending in 3 sits in bits 24 to 31, a
    // halfword at one ending in 2 in bits 16 to 31.
    uint32_t aligned = address & ~(bytes - 1);
    unsigned shift = 8 * (address & 3 & ~(bytes - 1));
    bool ok;
    if (read) {
        uint32_t v = 0;
        ok = machine_.debugRead(aligned, bytes, v);
        value = ok ? v << shift : 0;
    } else {
        // Words bypass the mask, since shifting a 32-bit 1 by 32 is undefined.
        uint32_t v = bytes == 4 ? value : (value >> shift) & ((1u << (8 * bytes)) - 1);
        ok = machine_.debugWrite(aligned, bytes, v);
    }
    // TAR moves only after a success, so after a failed access it still holds the failing address.
    if (ok && increment) {
        // TAR increments wrap inside the core's auto-increment range (1 KB or 4 KB).
        const uint32_t window = autoIncrementRange(machine_.model().core) - 1;
        // The bits above the window stay and only those inside it advance: with a 1 KB range,
        // 0x200003FC plus 4 becomes 0x20000000. A host has to write TAR again at each such
        // boundary.
        tar_ = (tar_ & ~window) | ((tar_ + bytes) & window);
    }
    return ok;
}

}  // namespace vsim
