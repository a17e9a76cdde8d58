// The core's private peripheral bus: SCS (with halting debug and SysTick), DWT, FPB, ITM,
// TPIU and the ROM table, as the core and the debugger see them.
#include "armregs.h"
#include "machine.h"

#include <algorithm>

namespace vsim {

namespace {

// CoreSight identification of one component: part number and component class.
struct ComponentId
{
    uint32_t part;
    uint32_t cidClass;  // CIDR1[7:4]
};

constexpr uint32_t CLASS_ROM = 0x1, CLASS_DEBUG = 0x9, CLASS_GENERIC_IP = 0xE;
// The identity code is split over two registers: its low four bits go to PIDR1[7:4] and its upper
// three to PIDR2[2:0], while the continuation code fills PIDR4.
constexpr uint32_t ARM_JEP106_ID = 0x3B, ARM_JEP106_CONT = 0x4;

// The ROM table's own part number per core (the M1 has the M0's debug components).
uint32_t romPart(CoreKind core)
{
    switch (core) {
    case CoreKind::M0Plus: return 0x4C0;
    case CoreKind::M3: return 0x4C3;
    case CoreKind::M4: return 0x4C4;
    default: return 0x471;
    }
}

// The default case stands for the ROM table but also catches a base that is not listed, so callers
// check componentPresent() first or pass a fixed base.
ComponentId componentId(CoreKind core, uint32_t base)
{
    bool v6 = isArmv6m(core);
    bool m4 = core == CoreKind::M4;
    switch (base) {
    case ppb::SCS: return {v6 ? 0x008u : (m4 ? 0x00Cu : 0x000u), CLASS_GENERIC_IP};
    case ppb::ITM: return {0x001, CLASS_GENERIC_IP};
    case ppb::DWT: return {v6 ? 0x00Au : 0x002u, CLASS_GENERIC_IP};
    case ppb::FPB: return {v6 ? 0x00Bu : 0x003u, CLASS_GENERIC_IP};
    case ppb::TPIU: return {m4 ? 0x9A1u : 0x923u, CLASS_DEBUG};
    default: return {romPart(core), CLASS_ROM};
    }
}

// The components each core's ROM table lists: Armv6-M cores have no ITM and no TPIU.
const uint32_t ROM_ENTRIES_V6M[] = {ppb::SCS, ppb::DWT, ppb::FPB};
// The order matters to a debugger walking the table, because ppbRead() serves entry offset / 4
// from these arrays. Offsets past the last entry read as zero, which marks the end of a ROM table.
const uint32_t ROM_ENTRIES_V7M[] = {ppb::SCS, ppb::DWT, ppb::FPB, ppb::ITM, ppb::TPIU};

// ROM table entries: offset of each component from the table, format 32-bit, present.
uint32_t romEntry(uint32_t component) { return ((component - ppb::ROM) & 0xFFFFF000u) | 0x3; }

constexpr uint32_t ROM_MEMTYPE = 0xFCC;
constexpr size_t TRACE_FIFO_BYTES = 32;   // ITM stimulus FIFO and TPIU buffering together
constexpr unsigned UART_FRAME_BITS = 10;  // start, eight data bits, stop
constexpr uint32_t TPIU_DEVTYPE = 0xFCC;

// Code comparators come first in fpComp_ and literal comparators follow them. The counts also
// appear in FP_CTRL, where 6 and 2 read as 0x260 and 4 and 0 as 0x040, before the enable bit is
// added.
unsigned fpbCodeComparators(CoreKind core) { return isArmv6m(core) ? 4 : 6; }
unsigned fpbLiteralComparators(CoreKind core) { return isArmv6m(core) ? 0 : 2; }

// Word registers of per-exception bytes: SHPR1-3 (exceptions 4-15) and NVIC_IPR (16 on).
constexpr unsigned SHPR_FIRST_EXCEPTION = 4;
constexpr unsigned BITS_PER_WORD = 32;

}  // namespace

// Spreads the part number and designer over the byte-wide ID registers. For the ROM table of an
// M3, part 0x4C3 gives PIDR0 0xC3 and PIDR1 0xB4, and PIDR2 is 0x1B. Offsets without a case read
// as zero.
uint32_t Machine::idRegister(uint32_t component, uint32_t offset) const
{
    ComponentId id = componentId(model_.core, component);
    switch (offset) {
    case 0xFD0: return ARM_JEP106_CONT;                                        // PIDR4
    case 0xFE0: return id.part & 0xFF;                                         // PIDR0
    case 0xFE4: return ((id.part >> 8) & 0xF) | ((ARM_JEP106_ID & 0xF) << 4);  // PIDR1
    case 0xFE8: return ((ARM_JEP106_ID >> 4) & 0x7) | 0x8 | (0x1 << 4);        // PIDR2, revision 1
    case 0xFF0: return 0x0D;
    case 0xFF4: return id.cidClass << 4;
    case 0xFF8: return 0x05;
    case 0xFFC: return 0xB1;
    default: return 0;
    }
}

// Builds the register from the separate state flags at each call. It is const and leaves the
// sticky S_RESET_ST and S_RETIRE_ST sources alone; scsRead() clears those after it has taken the
// value.
uint32_t Machine::dhcsr() const
{
    uint32_t v = 0;
    if (debugEn_)
        v |= dhcsr::C_DEBUGEN;
    if (halted_)
        v |= dhcsr::C_HALT;
    if (stepReq_)
        v |= dhcsr::C_STEP;
    if (maskInts_)
        v |= dhcsr::C_MASKINTS;
    // With the noHalt fault set, C_HALT still reads back as written but S_HALT and S_REGRDY stay
    // 0, so a debugger that polls for the halt does not see it happen.
    if (halted_ && !faults_.noHalt)
        v |= dhcsr::S_HALT | dhcsr::S_REGRDY;
    if (lockup_)
        v |= dhcsr::S_LOCKUP;
    if (sRetireSt_)
        v |= dhcsr::S_RETIRE_ST;
    // While the reset line is low the bit stays set however often DHCSR is read; the sticky flag
    // alone would vanish after the first read.
    if (sResetSt_ || !nresetHigh_)
        v |= dhcsr::S_RESET_ST;
    return v;
}

// Brings the counter up to now: it counts down one per cycle, sets COUNTFLAG on reaching 0 and
// reloads RVR on the cycle after; with RVR 0 it stays at 0. The reload takes the RVR of that
// moment, so a delay routine may rewrite RVR right after enabling the counter.
// Counting to 0 with TICKINT set pends the SysTick exception. Time is the core's: the counter
// stands still in Debug state.
void Machine::sysTickCatchUp()
{
    // The anchor is the cycle for which systValue_ is valid. Taking the maximum keeps the unsigned
    // subtraction below from wrapping to a huge elapsed time if the core's cycle count is behind
    // the anchor.
    uint64_t now = std::max(coreCycles(), systAnchorCycle_);
    uint64_t elapsed = now - systAnchorCycle_;
    systAnchorCycle_ = now;
    bool wrapped = false;
    if ((systCsr_ & systick::ENABLE) && elapsed > 0) {
        // The comparison is strict: when elapsed equals the value, the counter reaches 0 and has
        // to take the other branch so that the event is recorded.
        if (systValue_ > 0 && elapsed < systValue_) {
            systValue_ -= uint32_t(elapsed);
        } else {
            if (systValue_ > 0) {
                elapsed -= systValue_;
                systValue_ = 0;
                wrapped = true;
            }
            // The cycles left after reaching 0 start with one for the reload. With RVR 9 the
            // period is 10: 1 cycle left gives 9, 10 cycles give 0 and count as another wrap, and
            // 11 cycles give 9 again.
            if (elapsed > 0 && systRvr_ > 0) {
                uint64_t period = uint64_t(systRvr_) + 1;
                systValue_ = systRvr_ - uint32_t((elapsed - 1) % period);
                wrapped = wrapped || elapsed - 1 >= systRvr_;
            }
        }
    }
    // Several passes through 0 within one catch-up merge into a single COUNTFLAG and a single
    // pend, since both are one-bit states.
    if (wrapped) {
        systCountFlag_ = true;
        if (systCsr_ & systick::TICKINT)
            pend(exc::SYSTICK);
    }
    // The value and the anchor have just moved, so the firing time has to be worked out again from
    // them.
    sysTickSchedule();
}

// The core cycle at which the counter next reaches 0 with its interrupt enabled.
void Machine::sysTickSchedule()
{
    constexpr uint32_t RUNNING_WITH_INTERRUPT = systick::ENABLE | systick::TICKINT;
    // UINT64_MAX means that no interrupt is due. It stays when the counter or its interrupt is
    // off, and also when both the value and RVR are 0, because such a counter never moves.
    systFireAt_ = UINT64_MAX;
    if ((systCsr_ & RUNNING_WITH_INTERRUPT) != RUNNING_WITH_INTERRUPT)
        return;
    // The anchor has to be current here, so callers run sysTickCatchUp() first. A value of 5 at
    // anchor 100 fires at 105; a value of 0 with RVR 9 spends one cycle on the reload and fires at
    // 110.
    if (systValue_ > 0)
        systFireAt_ = systAnchorCycle_ + systValue_;
    else if (systRvr_ > 0)
        systFireAt_ = systAnchorCycle_ + systRvr_ + 1;
}

uint32_t Machine::icsr() const
{
    unsigned active = currentException();
    uint32_t value = active;
    unsigned pending = highestPending();
    value |= pending << icsr::VECTPENDING_SHIFT;
    // The scan starts at the first external interrupt, so a pending system exception does not set
    // ISRPENDING. An interrupt counts here even if it is not enabled.
    for (unsigned e = exc::IRQ0; e < exceptionCount(); ++e)
        if (pending_[e])
            value |= icsr::ISRPENDING;
    // RETTOBASE is set with one active exception and also with none; a second, nested one clears
    // it.
    if (!isArmv6m(model_.core) && active_.count() <= 1)
        value |= icsr::RETTOBASE;
    if (pending_[exc::SYSTICK])
        value |= icsr::PENDSTSET;
    if (pending_[exc::PENDSV])
        value |= icsr::PENDSVSET;
    if (pending_[exc::NMI])
        value |= icsr::NMIPENDSET;
    return value;
}

// Bits written as 0 change nothing. If the set and clear bits of PendSV or SysTick are written
// together, the set bit wins, and NMI has no clear bit at all.
void Machine::icsrWrite(uint32_t value)
{
    if (value & icsr::NMIPENDSET)
        pend(exc::NMI);
    if (value & icsr::PENDSVSET)
        pend(exc::PENDSV);
    else if (value & icsr::PENDSVCLR)
        pending_[exc::PENDSV] = false;
    if (value & icsr::PENDSTSET)
        pend(exc::SYSTICK);
    else if (value & icsr::PENDSTCLR)
        pending_[exc::SYSTICK] = false;
}

uint32_t Machine::shcsrValue() const
{
    // On Armv6-M the pended state of SVCall is all this register shows; the fault enables and
    // active bits belong to Armv7-M.
    if (isArmv6m(model_.core))
        return pending_[exc::SVCALL] ? shcsr::SVCALLPENDED : 0;
    struct Bit
    {
        unsigned exception;
        uint32_t activeBit, pendedBit;
    };
    // PendSV and SysTick have no pended bit in this register, hence the mask of 0; their pending
    // state is read through ICSR.
    static const Bit bits[] = {{exc::MEMMANAGE, shcsr::MEMFAULTACT, shcsr::MEMFAULTPENDED},
                               {exc::BUSFAULT, shcsr::BUSFAULTACT, shcsr::BUSFAULTPENDED},
                               {exc::USAGEFAULT, shcsr::USGFAULTACT, shcsr::USGFAULTPENDED},
                               {exc::SVCALL, shcsr::SVCALLACT, shcsr::SVCALLPENDED},
                               {exc::PENDSV, shcsr::PENDSVACT, 0},
                               {exc::SYSTICK, shcsr::SYSTICKACT, 0}};
    uint32_t value = shcsrEnables_;
    for (const Bit& b : bits) {
        if (active_[b.exception])
            value |= b.activeBit;
        if (pending_[b.exception])
            value |= b.pendedBit;
    }
    return value;
}

// Unlike ICSR, this register sets the pending state to exactly what is written, so a 0 bit
// withdraws a pending exception. To change just an enable, read the register and write it back
// with that bit altered. Active bits in the value are ignored.
void Machine::shcsrWrite(uint32_t value)
{
    if (isArmv6m(model_.core)) {
        pending_[exc::SVCALL] = value & shcsr::SVCALLPENDED;
        return;
    }
    shcsrEnables_ = value & (shcsr::MEMFAULTENA | shcsr::BUSFAULTENA | shcsr::USGFAULTENA);
    // The masked value converts to bool, so a set bit counts as true whatever its position in the
    // word.
    pending_[exc::MEMMANAGE] = value & shcsr::MEMFAULTPENDED;
    pending_[exc::BUSFAULT] = value & shcsr::BUSFAULTPENDED;
    pending_[exc::USAGEFAULT] = value & shcsr::USGFAULTPENDED;
    pending_[exc::SVCALL] = value & shcsr::SVCALLPENDED;
}

// NVIC: one enable, pending and active bit and one priority byte per interrupt.
bool Machine::nvicRead(uint32_t offset, uint32_t& value) const
{
    unsigned irqs = exceptionCount() - exc::IRQ0;
    value = 0;
    // Collects one 32-bit register from a bit set. The word at base + 4 covers interrupts 32 to
    // 63. The shift is needed because pending_ and active_ are indexed by exception number, while
    // irqEnabled_ is indexed by interrupt number.
    auto bits = [&](const std::bitset<MAX_EXCEPTIONS>& set, uint32_t base, unsigned shift) {
        unsigned first = (offset - base) / 4 * BITS_PER_WORD;
        for (unsigned i = 0; i < BITS_PER_WORD && first + i < irqs; ++i)
            if (set[first + i + shift])
                value |= 1u << i;
    };
    // The banks are tested from the highest address down, each by its lower bound alone, so the
    // order of these tests must be kept.
    if (offset >= scs::NVIC_IPR) {
        // With one byte per interrupt, the byte offset is itself the interrupt number: offset 8
        // covers interrupts 8 to 11. Bytes beyond the last interrupt stay 0.
        unsigned first = offset - scs::NVIC_IPR;
        for (unsigned i = 0; i < 4 && first + i < irqs; ++i)
            value |= uint32_t(priority_[exc::IRQ0 + first + i]) << (8 * i);
    } else if (offset >= scs::NVIC_IABR) {
        if (!isArmv6m(model_.core))
            bits(active_, scs::NVIC_IABR, exc::IRQ0);
    } else if (offset >= scs::NVIC_ISPR) {
        // The set and clear registers read back the same state, so only the base for the index
        // differs.
        bits(pending_, offset >= scs::NVIC_ICPR ? scs::NVIC_ICPR : scs::NVIC_ISPR, exc::IRQ0);
    } else {
        bits(irqEnabled_, offset >= scs::NVIC_ICER ? scs::NVIC_ICER : scs::NVIC_ISER, 0);
    }
    return true;
}

// Each set or clear register acts on the 1 bits of the value and leaves interrupts with a 0 bit as
// they were. Bits beyond the last interrupt are dropped. As in nvicRead(), the address tests
// depend on running from high to low.
void Machine::nvicWrite(uint32_t offset, uint32_t value)
{
    unsigned irqs = exceptionCount() - exc::IRQ0;
    auto bits = [&](std::bitset<MAX_EXCEPTIONS>& set, uint32_t base, unsigned shift, bool to) {
        unsigned first = (offset - base) / 4 * BITS_PER_WORD;
        for (unsigned i = 0; i < BITS_PER_WORD && first + i < irqs; ++i)
            if (value & (1u << i))
                set[first + i + shift] = to;
    };
    if (offset >= scs::NVIC_IPR) {
        unsigned first = offset - scs::NVIC_IPR;
        // The mask drops the priority bits that the core does not implement, so software can write
        // 0xFF and read back which bits exist.
        for (unsigned i = 0; i < 4 && first + i < irqs; ++i)
            priority_[exc::IRQ0 + first + i] = uint8_t(value >> (8 * i)) & priorityMask();
    } else if (offset >= scs::NVIC_IABR) {
        return;  // read-only
    } else if (offset >= scs::NVIC_ICPR) {
        bits(pending_, scs::NVIC_ICPR, exc::IRQ0, false);
    } else if (offset >= scs::NVIC_ISPR) {
        bits(pending_, scs::NVIC_ISPR, exc::IRQ0, true);
    } else if (offset >= scs::NVIC_ICER) {
        bits(irqEnabled_, scs::NVIC_ICER, 0, false);
    } else {
        bits(irqEnabled_, scs::NVIC_ISER, 0, true);
    }
}

// Some reads change state: SYST_CSR clears COUNTFLAG and DHCSR clears its two sticky bits. That is
// why this method is not const, and why an extra read of those registers is not harmless.
bool Machine::scsRead(uint32_t offset, uint32_t& value)
{
    bool v6 = isArmv6m(model_.core);
    value = 0;
    switch (offset) {
    // The register gives the number of interrupt lines in steps of 32: 0 stands for up to 32
    // lines, 1 for up to 64.
    case scs::ICTR: value = v6 ? 0 : 1; return true;
    case scs::ACTLR: return true;
    case scs::SYST_CSR:
        // The counter is not updated cycle by cycle, so its value and flag are stale until the
        // catch-up has run.
        sysTickCatchUp();
        value = systCsr_ | (systCountFlag_ ? systick::COUNTFLAG : 0);
        systCountFlag_ = false;  // cleared by reading
        return true;
    case scs::SYST_RVR: value = systRvr_; return true;
    case scs::SYST_CVR:
        sysTickCatchUp();
        value = systValue_;
        return true;
    case scs::SYST_CALIB: value = systick::CALIB_NOREF; return true;
    case scs::CPUID: value = model_.cpuid; return true;
    case scs::ICSR: value = icsr(); return true;
    case scs::VTOR: value = vtor_; return true;
    case scs::AIRCR:
        value = aircr::VECTKEYSTAT | aircrPrigroup_ | (resetPending_ ? aircr::SYSRESETREQ : 0);
        return true;
    case scs::SCR: value = scr_; return true;
    case scs::CCR: value = ccr_; return true;
    case scs::SHCSR: value = shcsrValue(); return true;
    case scs::CFSR: value = v6 ? 0 : cfsr_; return true;
    case scs::HFSR: value = v6 ? 0 : hfsr_; return true;
    case scs::DFSR: value = dfsr_; return true;
    case scs::MMFAR: value = v6 ? 0 : mmfar_; return true;
    case scs::BFAR: value = v6 ? 0 : bfar_; return true;
    case scs::AFSR: return true;
    case scs::DHCSR:
        // The value has to be taken before the sticky flags are cleared, so that each event is
        // reported once.
        value = dhcsr();
        sResetSt_ = false;
        sRetireSt_ = false;
        return true;
    case scs::DCRSR: return true;  // write-only
    case scs::DCRDR: value = dcrdr_; return true;
    case scs::DEMCR: value = demcr_; return true;
    default: break;
    }
    if (offset >= scs::SHPR1 && offset <= scs::SHPR3) {
        // Each byte belongs to one exception, counted from 4 at SHPR1. SHPR3 lies 8 bytes further
        // and so holds exceptions 12 to 15, with PendSV in byte 2 and SysTick in byte 3.
        unsigned first = SHPR_FIRST_EXCEPTION + (offset - scs::SHPR1);
        for (unsigned i = 0; i < 4; ++i)
            value |= uint32_t(priority_[first + i]) << (8 * i);
        return true;
    }
    if (offset >= scs::NVIC_FIRST && offset <= scs::NVIC_LAST)
        return nvicRead(offset, value);
    if (offset >= ppb::ID_FIRST) {
        value = idRegister(ppb::SCS, offset);
        return true;
    }
    return true;  // reserved SCS space reads as zero
}

bool Machine::scsWrite(uint32_t offset, uint32_t value, bool fromDebugger)
{
    bool v6 = isArmv6m(model_.core);
    switch (offset) {
    case scs::SYST_CSR:
        // Settle the elapsed cycles under the old control bits first. Otherwise, enabling the
        // counter would charge it with the time during which it stood disabled.
        sysTickCatchUp();
        systCsr_ = value & (systick::ENABLE | systick::TICKINT | systick::CLKSOURCE);
        sysTickSchedule();
        return true;
    case scs::SYST_RVR:
        // Reloads that have already happened must use the old RVR, so the catch-up comes before
        // the new value is stored.
        sysTickCatchUp();
        systRvr_ = value & systick::MAX;
        sysTickSchedule();
        return true;
    case scs::SYST_CVR:
        sysTickCatchUp();
        systValue_ = 0;  // any write clears the counter and COUNTFLAG
        systCountFlag_ = false;
        sysTickSchedule();
        return true;
    case scs::ICSR: icsrWrite(value); return true;
    // Bits 6:0 are dropped, which keeps the vector table on a 128-byte boundary; on Armv6-M the
    // register stays 0.
    case scs::VTOR: vtor_ = value & (v6 ? 0 : 0xFFFFFF80u); return true;
    case scs::AIRCR:
        if ((value & aircr::KEY_MASK) != aircr::VECTKEY)
            return true;
        if (!v6)
            aircrPrigroup_ = value & aircr::PRIGROUP_MASK;
        // A system reset takes precedence over VECTRESET when both are requested. The request is
        // just recorded, and a running emulation is told to stop, because this write may come from
        // an instruction that Unicorn is executing at that moment.
        if (value & aircr::SYSRESETREQ) {
            resetPending_ = true;
            if (inEmulation_)
                uc_emu_stop(uc_);
        } else if ((value & aircr::VECTRESET) && !v6) {
            // The local reset also waits if the emulator is running; with no emulation in progress
            // it is carried out at once.
            vectResetPending_ = true;
            if (inEmulation_)
                uc_emu_stop(uc_);
            else
                localReset();
        }
        return true;
    // The mask keeps bits 1, 2 and 4: SLEEPONEXIT, SLEEPDEEP and SEVONPEND.
    case scs::SCR: scr_ = value & 0x16; return true;
    case scs::CCR:
        if (!v6)
            ccr_ = value & 0x31B;
        return true;
    case scs::SHCSR: shcsrWrite(value); return true;
    // Writing 1 clears a status bit and writing 0 keeps it, so writing back the value just read
    // clears exactly the faults that were seen.
    case scs::CFSR: cfsr_ &= ~value; return true;
    case scs::HFSR: hfsr_ &= ~value; return true;
    case scs::MMFAR:
        if (!v6)
            mmfar_ = value;
        return true;
    case scs::BFAR:
        if (!v6)
            bfar_ = value;
        return true;
    case scs::STIR:
        // The value is an interrupt number, so it is checked against the count of interrupts and
        // then moved up to an exception number.
        if (!v6 && value < exceptionCount() - exc::IRQ0)
            pend(exc::IRQ0 + value);
        return true;
    case scs::DFSR: dfsr_ &= ~(value & dfsr::ALL); return true;
    case scs::DHCSR: {
        if ((value & dhcsr::KEY_MASK) != dhcsr::DBGKEY)
            return true;  // writes without the key are ignored
        if (!fromDebugger) {
            // Software cannot change C_DEBUGEN; it may halt itself when debug is enabled.
            if (debugEn_ && (value & dhcsr::C_HALT))
                halt(dfsr::HALTED);
            return true;
        }
        debugEn_ = value & dhcsr::C_DEBUGEN;
        // Turning debug off also drops a pending step and the interrupt mask and lets a halted
        // core go on; the other control bits of the same write are not looked at.
        if (!debugEn_) {
            stepReq_ = maskInts_ = false;
            halted_ = false;
            return true;
        }
        maskInts_ = value & dhcsr::C_MASKINTS;
        // A core that is already halted is not halted again. C_STEP written together with C_HALT
        // is just remembered: the step runs once a later write has C_HALT at 0.
        if (value & dhcsr::C_HALT) {
            if (!halted_ && !haltsIgnored_)
                halt(dfsr::HALTED);
            stepReq_ = value & dhcsr::C_STEP;
            return true;
        }
        stepReq_ = value & dhcsr::C_STEP;
        // Clearing C_HALT releases the core. With C_STEP set, one step runs inside this very
        // write, so it is done when the call returns. On a core that was not halted, C_STEP is
        // recorded without running anything.
        if (halted_) {
            halted_ = false;
            if (stepReq_)
                runSlice(1);
        }
        return true;
    }
    case scs::DCRSR:
        if (fromDebugger)
            transferRegister(value);
        return true;
    case scs::DCRDR: dcrdr_ = value; return true;
    case scs::DEMCR:
        demcr_ = value & (v6 ? demcr::V6M_MASK : demcr::V7M_MASK);
        // TRCENA in DEMCR gates the DWT, so the watchpoints are set up again after each change.
        armWatchpoints();
        return true;
    default: break;
    }
    if (offset >= scs::SHPR1 && offset <= scs::SHPR3) {
        // Configurable priorities: SHPR1 (the v7-M faults), SVCall in SHPR2, PendSV and SysTick.
        unsigned first = SHPR_FIRST_EXCEPTION + (offset - scs::SHPR1);
        for (unsigned i = 0; i < 4; ++i) {
            unsigned e = first + i;
            // Exceptions 4 to 6 have a priority byte on Armv7-M only. Bytes for other exceptions
            // are ignored and their stored priority is untouched.
            bool configurable =
                e == exc::SVCALL || e == exc::PENDSV || e == exc::SYSTICK || (!v6 && e <= exc::USAGEFAULT);
            if (configurable)
                priority_[e] = uint8_t(value >> (8 * i)) & priorityMask();
        }
        return true;
    }
    if (offset >= scs::NVIC_FIRST && offset <= scs::NVIC_LAST)
        nvicWrite(offset, value);
    return true;
}

// Splits the address into a 4 KB component page and an offset. A result of false means that no
// component answers there; an unknown offset inside a present component gives true with a value of
// 0.
bool Machine::ppbRead(uint32_t address, uint32_t& value)
{
    value = 0;
    uint32_t component = address & ~0xFFFu;
    uint32_t offset = address & 0xFFF;
    if (component == ppb::SCS)
        return scsRead(offset, value);
    if (!componentPresent(component))
        return false;
    if (offset >= ppb::ID_FIRST) {
        value = idRegister(component, offset);
        return true;
    }
    switch (component) {
    case ppb::ROM: {
        bool v6 = isArmv6m(model_.core);
        const uint32_t* entries = v6 ? ROM_ENTRIES_V6M : ROM_ENTRIES_V7M;
        size_t count = v6 ? std::size(ROM_ENTRIES_V6M) : std::size(ROM_ENTRIES_V7M);
        // The offsets in the entries are negative, since the components lie below the table:
        // 0xE000E000 seen from a table at 0xE00FF000 gives 0xFFF0F003.
        if (offset / 4 < count)
            value = romEntry(entries[offset / 4]);
        else if (offset == ROM_MEMTYPE)
            value = 1;  // system memory present on the bus
        return true;
    }
    case ppb::ITM:
        // Reading any stimulus port tells whether the FIFO has room, not what was last written;
        // trace code polls this before it writes.
        if (offset < 0x80)
            value = traceFifo_.size() < TRACE_FIFO_BYTES ? 1 : 0;  // FIFOREADY
        else if (offset == itm::TER)
            value = itmTer_;
        else if (offset == itm::TPR)
            value = itmTpr_;
        else if (offset == itm::TCR)
            value = itmTcr_ | (traceFifo_.empty() ? 0 : itm::TCR_BUSY);
        else if (offset == itm::LSR)
            value = 0x1 | (itmUnlocked_ ? 0 : 0x2);
        return true;
    case ppb::DWT: return dwtRead(offset, value);
    case ppb::FPB: {
        unsigned codes = fpbCodeComparators(model_.core), lits = fpbLiteralComparators(model_.core);
        if (offset == fpb::CTRL)
            value = fpCtrl_ | (codes << 4) | (lits << 8);
        else if (offset == fpb::REMAP)
            value = fpRemap_;
        else if (offset >= fpb::COMP0 && (offset - fpb::COMP0) / 4 < codes + lits)
            value = fpComp_[(offset - fpb::COMP0) / 4];
        return true;
    }
    case ppb::TPIU:
        if (offset == tpiu::SSPSR)
            value = 1;  // port size 1
        else if (offset == tpiu::CSPSR)
            value = tpiuCspsr_;
        else if (offset == tpiu::ACPR)
            value = tpiuAcpr_;
        else if (offset == tpiu::SPPR)
            value = tpiuSppr_;
        else if (offset == tpiu::FFSR)
            value = 0x8;  // FtNonStop
        else if (offset == tpiu::FFCR)
            value = tpiuFfcr_;
        else if (offset == tpiu::DEVID)
            value = 0xCA0;  // NRZ and Manchester supported, no trace-data FIFO
        else if (offset == TPIU_DEVTYPE)
            value = 0x11;
        return true;
    default: return false;
    }
}

bool Machine::componentPresent(uint32_t component) const
{
    if (component == ppb::ITM || component == ppb::TPIU)
        return !isArmv6m(model_.core);
    return component == ppb::SCS || component == ppb::DWT || component == ppb::FPB || component == ppb::ROM;
}

bool Machine::ppbWrite(uint32_t address, unsigned bytes, uint32_t value, bool fromDebugger)
{
    uint32_t component = address & ~0xFFFu;
    uint32_t offset = address & 0xFFF;
    if (!componentPresent(component))
        return false;
    // The ITM is left out because the width of a stimulus write decides the size of its trace
    // packet; widening it to a word would change the output.
    if (bytes != 4 && component != ppb::ITM) {
        // Sub-word writes to word registers: merge into the register's current value.
        uint32_t old = 0;
        uint32_t aligned = address & ~3u;
        ppbRead(aligned, old);
        unsigned shift = 8 * (address & 3);
        uint32_t mask = ((bytes == 2) ? 0xFFFFu : 0xFFu) << shift;
        value = (old & ~mask) | ((value << shift) & mask);
        address = aligned;
        offset = address & 0xFFF;
    }
    switch (component) {
    case ppb::SCS: return scsWrite(offset, value, fromDebugger);
    case ppb::ROM: return true;
    case ppb::ITM:
        // The 32 stimulus ports come before the lock check, so software can send trace data while
        // the ITM is locked.
        if (offset < 0x80) {
            itmWrite(offset / 4, bytes, value);
            return true;
        }
        // The lock access register has to be handled ahead of the lock check, or software could
        // never open the lock. Any value other than the key closes it again.
        if (offset == itm::LAR) {
            itmUnlocked_ = value == itm::UNLOCK;
            return true;
        }
        if (!fromDebugger && !itmUnlocked_)
            return true;  // software writes need the lock access key
        if (offset == itm::TER)
            itmTer_ = value;
        else if (offset == itm::TPR)
            itmTpr_ = value & 0xF;
        else if (offset == itm::TCR)
            itmTcr_ = value & 0x00FF0F1F;
        return true;
    case ppb::DWT: dwtWrite(offset, value); return true;
    case ppb::FPB: {
        unsigned codes = fpbCodeComparators(model_.core), lits = fpbLiteralComparators(model_.core);
        if (offset == fpb::CTRL) {
            // Without the key bit the write is ignored. Just the enable bit is stored, as
            // ppbRead() adds the comparator counts.
            if (value & fpb::CTRL_KEY)
                fpCtrl_ = value & fpb::CTRL_ENABLE;
        } else if (offset == fpb::REMAP) {
            fpRemap_ = isArmv6m(model_.core) ? 0 : value & 0x1FFFFFE0;
        } else if (offset >= fpb::COMP0 && (offset - fpb::COMP0) / 4 < codes + lits) {
            fpComp_[(offset - fpb::COMP0) / 4] = value;
        }
        return true;
    }
    case ppb::TPIU:
        if (offset == tpiu::CSPSR)
            tpiuCspsr_ = value & 1;
        else if (offset == tpiu::ACPR)
            tpiuAcpr_ = value & 0x1FFF;
        else if (offset == tpiu::SPPR)
            tpiuSppr_ = value & 3;
        else if (offset == tpiu::FFCR)
            tpiuFfcr_ = value & 0x3133;
        return true;
    default: return false;
    }
}

void Machine::itmWrite(unsigned port, unsigned bytes, uint32_t value)
{
    // Three switches must all be on: TRCENA for the trace units, ITMENA for the ITM, and the
    // port's own bit in TER.
    if (!(demcr_ & demcr::TRCENA) || !(itmTcr_ & itm::TCR_ITMENA) || !(itmTer_ & (1u << port)))
        return;
    // Fullness is tested before a packet goes in, and a packet is never cut short: a word written
    // with 31 bytes queued leaves 36.
    if (traceFifo_.size() >= TRACE_FIFO_BYTES)
        return;  // written while not ready: the data is lost, as on the hardware
    // The header byte holds the port in bits 7:3 and a size code of 1, 2 or 3 for 1, 2 or 4 bytes.
    // A byte 0x41 to port 0 becomes 0x01 0x41, and data follows low byte first.
    uint8_t size = bytes == 1 ? 1 : bytes == 2 ? 2 : 3;
    bool wasEmpty = traceFifo_.empty();
    traceFifo_.push_back(uint8_t((port << 3) | size));
    for (unsigned i = 0; i < bytes; ++i)
        traceFifo_.push_back(uint8_t(value >> (8 * i)));
    // An empty FIFO has no transmission running, so the end of the first frame is set here: with
    // ACPR 3 a byte takes 10 * 4 = 40 cycles. Otherwise traceAdvance() already keeps the time.
    if (wasEmpty)
        traceNextCycle_ = std::max(traceNextCycle_, nowCycles()) + UART_FRAME_BITS * (uint64_t(tpiuAcpr_) + 1);
}

// Sends every byte whose frame has ended by now. Since several may be due, it can be called at
// irregular intervals.
void Machine::traceAdvance()
{
    uint64_t now = nowCycles();
    while (!traceFifo_.empty() && traceNextCycle_ <= now) {
        uint8_t byte = traceFifo_.front();
        traceFifo_.pop_front();
        // The rate follows from the clock and the prescaler: 8 MHz with ACPR 3 gives 2000000 baud.
        // A rate of 0 tells the receiver that the output is not NRZ coded.
        uint32_t baud = tpiuSppr_ == tpiu::SPPR_NRZ ? model_.clockHz / (tpiuAcpr_ + 1) : 0;
        // Bytes leave the FIFO even with no receiver attached, so firmware polling FIFOREADY or
        // the busy bit still makes progress.
        if (swoPin_)
            swoPin_->swoByte(byte, baud);
        // The next end is counted from the previous one and not from now, so late calls do not
        // slow the stream down.
        traceNextCycle_ += UART_FRAME_BITS * (uint64_t(tpiuAcpr_) + 1);
    }
}

// Tells whether an enabled code comparator holds a breakpoint at this address; literal comparators
// are not considered.
bool Machine::fpbMatch(uint32_t pc) const
{
    if (!(fpCtrl_ & fpb::CTRL_ENABLE))
        return false;
    unsigned codes = fpbCodeComparators(model_.core);
    for (unsigned i = 0; i < codes; ++i) {
        uint32_t c = fpComp_[i];
        if (!(c & fpb::COMP_ENABLE))
            continue;
        // Bits 28:2 hold the word address, which limits breakpoints to addresses below 0x20000000.
        uint32_t word = c & 0x1FFFFFFC;
        // The top two bits choose the halfword: 1 the lower, 2 the upper, 3 both, and 0 matches
        // nothing here. For example, 0x48000101 matches at 0x08000100 and 0x88000101 at
        // 0x08000102.
        uint32_t replace = c >> 30;
        if ((replace & 1) && pc == word)
            return true;
        if ((replace & 2) && pc == word + 2)
            return true;
    }
    return false;
}

}  // namespace vsim
