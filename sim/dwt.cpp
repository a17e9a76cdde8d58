// The DWT of the simulated core: the cycle counter (Armv7-M) and the comparators that halt the
// core on a data access (watchpoints) or an instruction address (PC match). While a data
// watchpoint is armed a memory hook sees every access of the core; the halt comes before the
// next instruction, that is right after the access.
#include "armregs.h"
#include "machine.h"

namespace vsim {

namespace {

constexpr unsigned COMPARATORS_V6M = 2, COMPARATORS_V7M = 4;
constexpr uint32_t FUNCTION_WRITABLE_V6M = dwt::FUNCTION_MASK;
constexpr uint32_t FUNCTION_WRITABLE_V7M = 0x000FFDBF;  // FUNCTION, EMITRANGE, CYCMATCH, DATAV* fields
constexpr uint32_t FUNCTION_VALUE_OR_CYCLE_MATCH = (1u << 7) | (1u << 8);  // CYCMATCH, DATAVMATCH
constexpr uint32_t PCSR_HALTED = 0xFFFFFFFF;

bool dataFunction(uint32_t function)
{
    uint32_t f = function & dwt::FUNCTION_MASK;
    return (f == dwt::FN_READ || f == dwt::FN_WRITE || f == dwt::FN_READWRITE) &&
           !(function & FUNCTION_VALUE_OR_CYCLE_MATCH);
}

bool pcFunction(uint32_t function)
{
    return (function & dwt::FUNCTION_MASK) == dwt::FN_PC && !(function & FUNCTION_VALUE_OR_CYCLE_MATCH);
}

}  // namespace

unsigned Machine::dwtComparators() const { return isArmv6m(model_.core) ? COMPARATORS_V6M : COMPARATORS_V7M; }

bool Machine::dwtRead(uint32_t offset, uint32_t& value)
{
    bool v6 = isArmv6m(model_.core);
    value = 0;
    if (offset == dwt::CTRL) {
        value = dwtComparators() << dwt::CTRL_NUMCOMP_SHIFT | (v6 ? 0 : dwtCtrl_);
    } else if (offset == dwt::CYCCNT && !v6) {
        value = (dwtCtrl_ & dwt::CTRL_CYCCNTENA) && (demcr_ & demcr::TRCENA)
                    ? dwtCyccntBase_ + uint32_t(coreCycles() - dwtCyccntSince_)
                    : dwtCyccntBase_;
    } else if (offset == dwt::PCSR) {
        value = halted_ ? PCSR_HALTED : lastPc_;
    } else if (offset >= dwt::COMP0 && (offset - dwt::COMP0) / dwt::COMP_STRIDE < dwtComparators()) {
        Comparator& c = dwtComp_[(offset - dwt::COMP0) / dwt::COMP_STRIDE];
        switch (offset % dwt::COMP_STRIDE) {
        case 0: value = c.comp; break;
        case dwt::MASK: value = c.mask; break;
        case dwt::FUNCTION:
            value = c.function;
            c.function &= ~dwt::FUNCTION_MATCHED;  // cleared by reading
            break;
        default: break;
        }
    }
    return true;
}

void Machine::dwtWrite(uint32_t offset, uint32_t value)
{
    bool v6 = isArmv6m(model_.core);
    if (offset == dwt::CTRL && !v6) {
        dwtCyccntBase_ = (dwtCtrl_ & dwt::CTRL_CYCCNTENA) && (demcr_ & demcr::TRCENA)
                             ? dwtCyccntBase_ + uint32_t(coreCycles() - dwtCyccntSince_)
                             : dwtCyccntBase_;
        dwtCyccntSince_ = coreCycles();
        dwtCtrl_ = value & 0x0FFFFFFF;
    } else if (offset == dwt::CYCCNT && !v6) {
        dwtCyccntBase_ = value;
        dwtCyccntSince_ = coreCycles();
    } else if (offset >= dwt::COMP0 && (offset - dwt::COMP0) / dwt::COMP_STRIDE < dwtComparators()) {
        Comparator& c = dwtComp_[(offset - dwt::COMP0) / dwt::COMP_STRIDE];
        switch (offset % dwt::COMP_STRIDE) {
        case 0: c.comp = value; break;
        case dwt::MASK: c.mask = value & dwt::MASK_BITS; break;
        case dwt::FUNCTION:
            c.function =
                (c.function & dwt::FUNCTION_MATCHED) | (value & (v6 ? FUNCTION_WRITABLE_V6M : FUNCTION_WRITABLE_V7M));
            break;
        default: break;
        }
        armWatchpoints();
    }
}

// The comparators work only with DEMCR.TRCENA (DWTENA on Armv6-M). The memory hook exists only
// while a data comparator is armed, so that unwatched runs keep their speed.
void Machine::armWatchpoints()
{
    bool enabled = demcr_ & demcr::TRCENA;
    bool data = false;
    pcWatchArmed_ = false;
    for (unsigned n = 0; n < dwtComparators(); ++n) {
        data = data || (enabled && dataFunction(dwtComp_[n].function));
        pcWatchArmed_ = pcWatchArmed_ || (enabled && pcFunction(dwtComp_[n].function));
    }
    if (data == (dataHook_ != 0))
        return;
    if (data)
        uc_hook_add(uc_, &dataHook_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(hookData), this, 1,
                    0);
    else {
        uc_hook_del(uc_, dataHook_);
        dataHook_ = 0;
    }
    if (!inEmulation_)
        uc_ctl_flush_tlb(uc_);  // code translated before may not call the new hook
}

// An access of size bytes at address matches when it touches the comparator's masked range.
bool Machine::dwtMatches(unsigned n, uint32_t address, unsigned size) const
{
    const Comparator& c = dwtComp_[n];
    uint64_t span = uint64_t(1) << c.mask;
    uint64_t base = c.comp & ~uint32_t(span - 1);
    return address < base + span && uint64_t(address) + size > base;
}

bool Machine::dwtPcMatch(uint32_t pc)
{
    bool hit = false;
    for (unsigned n = 0; n < dwtComparators(); ++n) {
        if (pcFunction(dwtComp_[n].function) && dwtMatches(n, pc, 1)) {
            dwtComp_[n].function |= dwt::FUNCTION_MATCHED;
            hit = true;
        }
    }
    return hit;
}

void Machine::hookData(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* p)
{
    auto* self = static_cast<Machine*>(p);
    uint32_t wanted = type == UC_MEM_WRITE ? dwt::FN_WRITE : dwt::FN_READ;
    for (unsigned n = 0; n < self->dwtComparators(); ++n) {
        Comparator& c = self->dwtComp_[n];
        uint32_t f = c.function & dwt::FUNCTION_MASK;
        if (!dataFunction(c.function) || (f != wanted && f != dwt::FN_READWRITE))
            continue;
        if (self->dwtMatches(n, uint32_t(address), unsigned(size))) {
            c.function |= dwt::FUNCTION_MATCHED;
            self->watchHit_ = self->debugEn_;
        }
    }
}

}  // namespace vsim
