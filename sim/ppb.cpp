// The core's private peripheral bus: SCS (with halting debug and SysTick), DWT, FPB, ITM,
// TPIU and the ROM table, as the core and the debugger see them.
#include "armregs.h"
#include "machine.h"

#include <algorithm>

namespace vsim {

namespace {

// CoreSight identification of one component: part number and component class.
struct ComponentId {
    uint32_t part;
    uint32_t cidClass;  // CIDR1[7:4]
};

constexpr uint32_t CLASS_ROM = 0x1, CLASS_DEBUG = 0x9, CLASS_GENERIC_IP = 0xE;
constexpr uint32_t ARM_JEP106_ID = 0x3B, ARM_JEP106_CONT = 0x4;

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
    default: return {v6 ? 0x4C0u : (m4 ? 0x4C4u : 0x4C3u), CLASS_ROM};
    }
}

// ROM table entries: offset of each component from the table, format 32-bit, present.
uint32_t romEntry(uint32_t component)
{
    return ((component - ppb::ROM) & 0xFFFFF000u) | 0x3;
}

constexpr uint32_t ROM_MEMTYPE = 0xFCC;
constexpr size_t TRACE_FIFO_BYTES = 32;   // ITM stimulus FIFO and TPIU buffering together
constexpr unsigned UART_FRAME_BITS = 10;  // start, eight data bits, stop
constexpr uint32_t TPIU_DEVTYPE = 0xFCC;

unsigned fpbCodeComparators(CoreKind core) { return isArmv6m(core) ? 4 : 6; }
unsigned fpbLiteralComparators(CoreKind core) { return isArmv6m(core) ? 0 : 2; }

}  // namespace

uint32_t Machine::idRegister(uint32_t component, uint32_t offset) const
{
    ComponentId id = componentId(model_.core, component);
    switch (offset) {
    case 0xFD0: return ARM_JEP106_CONT;                                   // PIDR4
    case 0xFE0: return id.part & 0xFF;                                    // PIDR0
    case 0xFE4: return ((id.part >> 8) & 0xF) | ((ARM_JEP106_ID & 0xF) << 4);  // PIDR1
    case 0xFE8: return ((ARM_JEP106_ID >> 4) & 0x7) | 0x8 | (0x1 << 4);  // PIDR2, revision 1
    case 0xFF0: return 0x0D;
    case 0xFF4: return id.cidClass << 4;
    case 0xFF8: return 0x05;
    case 0xFFC: return 0xB1;
    default: return 0;
    }
}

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
    if (halted_ && !faults_.noHalt)
        v |= dhcsr::S_HALT | dhcsr::S_REGRDY;
    if (lockup_)
        v |= dhcsr::S_LOCKUP;
    if (sRetireSt_)
        v |= dhcsr::S_RETIRE_ST;
    if (sResetSt_ || !nresetHigh_)
        v |= dhcsr::S_RESET_ST;
    return v;
}

// Brings the counter up to now: it counts down one per cycle, sets COUNTFLAG on reaching 0 and
// reloads RVR on the cycle after; with RVR 0 it stays at 0. The reload takes the RVR of that
// moment, so a delay routine may rewrite RVR right after enabling the counter.
void Machine::sysTickCatchUp()
{
    uint64_t now = nowCycles();
    uint64_t elapsed = now - systAnchorCycle_;
    systAnchorCycle_ = now;
    if (!(systCsr_ & systick::ENABLE) || elapsed == 0)
        return;
    if (systValue_ > 0) {
        if (elapsed < systValue_) {
            systValue_ -= uint32_t(elapsed);
            return;
        }
        elapsed -= systValue_;
        systValue_ = 0;
        systCountFlag_ = true;
    }
    if (elapsed == 0 || systRvr_ == 0)
        return;
    uint64_t period = uint64_t(systRvr_) + 1;
    systValue_ = systRvr_ - uint32_t((elapsed - 1) % period);
    if (elapsed - 1 >= systRvr_)
        systCountFlag_ = true;
}

bool Machine::scsRead(uint32_t offset, uint32_t& value)
{
    bool v6 = isArmv6m(model_.core);
    value = 0;
    switch (offset) {
    case scs::ICTR: value = v6 ? 0 : 1; return true;
    case scs::ACTLR: return true;
    case scs::SYST_CSR:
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
    case scs::ICSR: return true;
    case scs::VTOR: value = vtor_; return true;
    case scs::AIRCR:
        value = aircr::VECTKEYSTAT | aircrPrigroup_ | (resetPending_ ? aircr::SYSRESETREQ : 0);
        return true;
    case scs::SCR: value = scr_; return true;
    case scs::CCR: value = ccr_; return true;
    case scs::SHCSR: value = shcsr_; return true;
    case scs::CFSR: value = v6 ? 0 : cfsr_; return true;
    case scs::HFSR: value = hfsr_; return true;
    case scs::DFSR: value = dfsr_; return true;
    case scs::MMFAR: case scs::BFAR: case scs::AFSR: return true;
    case scs::DHCSR:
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
        value = shpr_[(offset - scs::SHPR1) / 4];
        return true;
    }
    if (offset >= scs::NVIC_FIRST && offset <= scs::NVIC_LAST) {
        auto it = nvic_.find(offset);
        value = it == nvic_.end() ? 0 : it->second;
        return true;
    }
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
        sysTickCatchUp();
        systCsr_ = value & (systick::ENABLE | systick::TICKINT | systick::CLKSOURCE);
        return true;
    case scs::SYST_RVR:
        sysTickCatchUp();
        systRvr_ = value & systick::MAX;
        return true;
    case scs::SYST_CVR:
        sysTickCatchUp();
        systValue_ = 0;  // any write clears the counter and COUNTFLAG
        systCountFlag_ = false;
        return true;
    case scs::VTOR: vtor_ = value & (v6 ? 0 : 0xFFFFFF80u); return true;
    case scs::AIRCR:
        if ((value & aircr::KEY_MASK) != aircr::VECTKEY)
            return true;
        if (!v6)
            aircrPrigroup_ = value & aircr::PRIGROUP_MASK;
        if (value & aircr::SYSRESETREQ) {
            resetPending_ = true;
            if (inEmulation_)
                uc_emu_stop(uc_);
        } else if ((value & aircr::VECTRESET) && !v6) {
            vectResetPending_ = true;
            if (inEmulation_)
                uc_emu_stop(uc_);
            else
                coreReset();
        }
        return true;
    case scs::SCR: scr_ = value & 0x16; return true;
    case scs::CCR: if (!v6) ccr_ = value & 0x31B; return true;
    case scs::SHCSR: shcsr_ = value; return true;
    case scs::CFSR: cfsr_ &= ~value; return true;
    case scs::HFSR: hfsr_ &= ~value; return true;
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
        if (!debugEn_) {
            stepReq_ = maskInts_ = false;
            if (halted_) {
                halted_ = false;
                firstInstruction_ = true;
            }
            return true;
        }
        maskInts_ = value & dhcsr::C_MASKINTS;
        if (value & dhcsr::C_HALT) {
            if (!halted_)
                halt(dfsr::HALTED);
            stepReq_ = value & dhcsr::C_STEP;
            return true;
        }
        stepReq_ = value & dhcsr::C_STEP;
        if (halted_) {
            halted_ = false;
            firstInstruction_ = true;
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
    case scs::DEMCR: demcr_ = value & (v6 ? demcr::V6M_MASK : demcr::V7M_MASK); return true;
    default: break;
    }
    if (offset >= scs::SHPR1 && offset <= scs::SHPR3) {
        shpr_[(offset - scs::SHPR1) / 4] = value;
        return true;
    }
    if (offset >= scs::NVIC_FIRST && offset <= scs::NVIC_LAST) {
        nvic_[offset] = value;
        return true;
    }
    return true;
}

bool Machine::ppbRead(uint32_t address, uint32_t& value)
{
    value = 0;
    uint32_t component = address & ~0xFFFu;
    uint32_t offset = address & 0xFFF;
    if (component == ppb::SCS)
        return scsRead(offset, value);
    if (component != ppb::ITM && component != ppb::DWT && component != ppb::FPB && component != ppb::TPIU &&
        component != ppb::ROM)
        return false;
    if (offset >= ppb::ID_FIRST) {
        value = idRegister(component, offset);
        return true;
    }
    switch (component) {
    case ppb::ROM: {
        static const uint32_t entries[] = {ppb::SCS, ppb::DWT, ppb::FPB, ppb::ITM, ppb::TPIU};
        if (offset / 4 < sizeof entries / sizeof entries[0])
            value = romEntry(entries[offset / 4]);
        else if (offset == ROM_MEMTYPE)
            value = 1;  // system memory present on the bus
        return true;
    }
    case ppb::ITM:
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
    case ppb::DWT:
        if (offset == dwt::CTRL)
            value = (isArmv6m(model_.core) ? 2u : 4u) << 28 | dwtCtrl_;
        else if (offset == dwt::CYCCNT && !isArmv6m(model_.core))
            value = (dwtCtrl_ & dwt::CTRL_CYCCNTENA) && (demcr_ & demcr::TRCENA)
                        ? dwtCyccntBase_ + uint32_t(nowCycles() - dwtCyccntSince_)
                        : dwtCyccntBase_;
        else {
            auto it = dwtRegs_.find(offset);
            value = it == dwtRegs_.end() ? 0 : it->second;
        }
        return true;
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

bool Machine::ppbWrite(uint32_t address, unsigned bytes, uint32_t value, bool fromDebugger)
{
    uint32_t component = address & ~0xFFFu;
    uint32_t offset = address & 0xFFF;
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
        if (offset < 0x80) {
            itmWrite(offset / 4, bytes, value);
            return true;
        }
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
    case ppb::DWT:
        if (offset == dwt::CTRL) {
            if (!isArmv6m(model_.core)) {
                dwtCyccntBase_ = (dwtCtrl_ & dwt::CTRL_CYCCNTENA) && (demcr_ & demcr::TRCENA)
                                     ? dwtCyccntBase_ + uint32_t(nowCycles() - dwtCyccntSince_)
                                     : dwtCyccntBase_;
                dwtCyccntSince_ = nowCycles();
            }
            dwtCtrl_ = value & 0x0FFFFFFF;
        } else if (offset == dwt::CYCCNT) {
            dwtCyccntBase_ = value;
            dwtCyccntSince_ = nowCycles();
        } else {
            dwtRegs_[offset] = value;
        }
        return true;
    case ppb::FPB: {
        unsigned codes = fpbCodeComparators(model_.core), lits = fpbLiteralComparators(model_.core);
        if (offset == fpb::CTRL) {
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
    if (!(demcr_ & demcr::TRCENA) || !(itmTcr_ & itm::TCR_ITMENA) || !(itmTer_ & (1u << port)))
        return;
    if (traceFifo_.size() >= TRACE_FIFO_BYTES)
        return;  // written while not ready: the data is lost, as on the hardware
    uint8_t size = bytes == 1 ? 1 : bytes == 2 ? 2 : 3;
    bool wasEmpty = traceFifo_.empty();
    traceFifo_.push_back(uint8_t((port << 3) | size));
    for (unsigned i = 0; i < bytes; ++i)
        traceFifo_.push_back(uint8_t(value >> (8 * i)));
    if (wasEmpty)
        traceNextCycle_ = std::max(traceNextCycle_, nowCycles()) + UART_FRAME_BITS * (uint64_t(tpiuAcpr_) + 1);
}

void Machine::traceAdvance()
{
    uint64_t now = nowCycles();
    while (!traceFifo_.empty() && traceNextCycle_ <= now) {
        uint8_t byte = traceFifo_.front();
        traceFifo_.pop_front();
        uint32_t baud = tpiuSppr_ == tpiu::SPPR_NRZ ? model_.clockHz / (tpiuAcpr_ + 1) : 0;
        if (swoPin_)
            swoPin_->swoByte(byte, baud);
        traceNextCycle_ += UART_FRAME_BITS * (uint64_t(tpiuAcpr_) + 1);
    }
}

bool Machine::fpbMatch(uint32_t pc) const
{
    if (!(fpCtrl_ & fpb::CTRL_ENABLE))
        return false;
    unsigned codes = fpbCodeComparators(model_.core);
    for (unsigned i = 0; i < codes; ++i) {
        uint32_t c = fpComp_[i];
        if (!(c & fpb::COMP_ENABLE))
            continue;
        uint32_t word = c & 0x1FFFFFFC;
        uint32_t replace = c >> 30;
        if ((replace & 1) && pc == word)
            return true;
        if ((replace & 2) && pc == word + 2)
            return true;
    }
    return false;
}

}  // namespace vsim
