/*
 * Emulates a Cortex-M microcontroller around a Unicorn engine and gives a debugger access to its
 * memory, registers and resets. The constructor lays out RAM, devices, flash and the private
 * peripheral bus, and everything afterwards is driven by advance(), which performs pending resets,
 * runs the core for its share of the time and then moves the devices on. Callbacks from Unicorn
 * mostly note an event in a flag and stop the engine; afterStop() acts on the flags once the
 * engine has returned, and runSlice() restarts it while budget remains. Changes to code or
 * mappings are queued likewise and applied by flushCode() outside emulation.
 */
#include "machine.h"
#include "armregs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vsim {

namespace {

constexpr uint32_t PAGE = 0x1000;
// The range is half open: PPB_END is the first address past it. These addresses are kept out of
// mapped_, so debugger accesses have to test for them before they go to the bus.
constexpr uint32_t PPB_BASE = 0xE0000000;
constexpr uint32_t PPB_END = 0xE0100000;

// Unicorn interrupt numbers seen for M-profile code.
constexpr uint32_t INTNO_SVC = 2, INTNO_PREFETCH_ABORT = 3, INTNO_DATA_ABORT = 4, INTNO_BKPT = 7;

uc_cpu_arm unicornModel(CoreKind core)
{
    switch (core) {
    case CoreKind::M3: return UC_CPU_ARM_CORTEX_M3;
    case CoreKind::M4: return UC_CPU_ARM_CORTEX_M4;
    default: return UC_CPU_ARM_CORTEX_M0;  // M0, M0+ and M1 share the Armv6-M instruction set
    }
}

// Assembles a little-endian value, so the bytes 34 12 give 0x1234. At most 4 bytes fit; unread
// high bytes of the result are zero.
uint32_t readLe(const uint8_t* p, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Stores the low bytes of v first and drops the rest: 0x12345678 written as 2 bytes becomes 78 56.
void writeLe(uint8_t* p, unsigned bytes, uint32_t v)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// The order matters: the closing systemReset() fetches the initial SP and PC over the bus, so RAM,
// devices and flash must be mapped by then.
Machine::Machine(const TargetModel& model, const MachineFaults& faults, const DeviceOptions& deviceOptions,
                 std::function<void(const std::string&)> logger)
    : model_(model), faults_(faults), logger_(std::move(logger))
{
    uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
    // Unicorn accepts a CPU model only before the engine is first used, so this has to come
    // straight after uc_open and ahead of any mapping.
    uc_ctl_set_cpu_model(uc_, unicornModel(model.core));
    for (const RamRegion& r : model.ram) {
        // RAM contents live inside Unicorn; ram_ keeps just the ranges, which is why busRead and
        // busWrite go through uc_mem_read and uc_mem_write for them.
        uc_mem_map(uc_, r.base, r.size, UC_PROT_ALL);
        ram_.push_back({r.base, r.size});
    }
    devices_ = makeModelDevices(model.name, *this, deviceOptions);
    for (auto& d : devices_) {
        auto* mem = dynamic_cast<MemoryDevice*>(d.get());
        uint8_t* backing = mem ? mem->backing() : nullptr;
        // Each entry is allocated on its own so that pointers to it, such as those queued in
        // remaps_, survive growth of the vector.
        mapped_.push_back(std::make_unique<Mapped>(Mapped{d->base(), d->size(), d.get(), backing}));
        if (backing) {
            // The core can read and execute this buffer directly but not write it: a store ends in
            // hookInvalid as a bus fault. Debugger writes take another way, through the device's
            // write() in busWrite.
            if (uc_mem_map_ptr(uc_, d->base(), d->size(), UC_PROT_READ | UC_PROT_EXEC, backing) != UC_ERR_OK)
                log("cannot map memory device at " + std::to_string(d->base()));
            continue;
        }
        // Register blocks may share a 4 KB page: map pages, find the device per access.
        uint32_t first = d->base() & ~(PAGE - 1);
        // Computed in 64 bits so that a block reaching the top of the address space does not wrap
        // to 0. A block at 0x40001400 of size 0x400 gives first 0x40001000 and end 0x40001800,
        // hence one page.
        uint64_t end = uint64_t(d->base()) + d->size();
        for (uint64_t page = first; page < end; page += PAGE) {
            // Unicorn keeps the raw Page pointer for its callbacks, so the object must exist
            // before the mapping call and must not move when pages_ grows.
            pages_.push_back(std::make_unique<Page>(Page{this, uint32_t(page)}));
            if (uc_mmio_map(uc_, page, PAGE, mmioRead, pages_.back().get(), mmioWrite, pages_.back().get()) !=
                UC_ERR_OK)
                pages_.pop_back();  // already mapped for a neighbour on the same page
        }
    }
    if (!findMapped(model.flashBase) && model.flashSize) {
        // No flash model for this target: plain erased read-only memory, kept by --state.
        flash_.assign(model.flashSize, 0xFF);
        uc_mem_map_ptr(uc_, model.flashBase, model.flashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data());
        // With no device behind the entry, busWrite refuses writes here while busRead still serves
        // the buffer.
        mapped_.push_back(std::make_unique<Mapped>(Mapped{model.flashBase, model.flashSize, nullptr, flash_.data()}));
    }
    uc_mmio_map(uc_, PPB_BASE, PPB_END - PPB_BASE, ppbMmioRead, this, ppbMmioWrite, this);

    uc_hook h;
    // A begin address above the end address (1 and 0) makes Unicorn apply the hook to the whole
    // address space.
    uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(hookCode), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(hookIntr), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(hookInvalid), this, 1, 0);

    systemReset();
    sResetSt_ = true;
}

Machine::~Machine()
{
    // This runs before the members are destroyed, so the engine is closed while the device buffers
    // and flash_ that it maps still exist.
    if (uc_)
        uc_close(uc_);
}

// ---------------------------------------------------------------------------------------------
// TargetContext

uint64_t Machine::nowUs() const { return nowCycles() * 1000000 / model_.clockHz; }

void Machine::log(const std::string& line)
{
    if (logger_)
        logger_("[" + std::to_string(nowUs()) + "us] " + line);
}

// Call this after changing memory the core may have executed, or stale translated code could keep
// running. During emulation the range is just queued; runSlice flushes it when the engine returns.
void Machine::memoryChanged(uint32_t address, uint32_t size)
{
    dirty_.push_back({address, size});
    if (!inEmulation_)
        flushCode();
}

// The debugger sees the new buffer at once; the core's mapping changes between two slices, since
// the map may not change under a running emulation.
void Machine::backingChanged(uint32_t address)
{
    for (auto& m : mapped_) {
        auto* mem = m->device ? dynamic_cast<MemoryDevice*>(m->device) : nullptr;
        // The address must be the exact base of a memory device; one inside its range matches
        // nothing.
        if (m->base != address || !mem)
            continue;
        m->backing = mem->backing();
        remaps_.push_back(m.get());
        dirty_.push_back({m->base, m->size});
    }
    if (!inEmulation_)
        flushCode();
}

// Must not run while the engine is executing. It uses each entry's current backing, so a device
// queued twice ends up on its latest buffer.
void Machine::flushCode()
{
    for (const Mapped* m : remaps_) {
        uc_mem_unmap(uc_, m->base, m->size);
        if (uc_mem_map_ptr(uc_, m->base, m->size, UC_PROT_READ | UC_PROT_EXEC, m->backing) != UC_ERR_OK)
            log("cannot map memory device at " + std::to_string(m->base));
    }
    remaps_.clear();
    for (auto& [a, n] : dirty_)
        uc_ctl_remove_cache(uc_, a, uint64_t(a) + n);
    dirty_.clear();
}

// Comparing the distance from the base avoids overflow in base + size. For a base of 0x20000000
// and a size of 0x1000, 0x20000FFF is inside and 0x20001000, at distance 0x1000, is not.
const Machine::Ram* Machine::findRam(uint32_t address) const
{
    for (const Ram& r : ram_)
        if (address >= r.base && address - r.base < r.size)
            return &r;
    return nullptr;
}

const Machine::Mapped* Machine::findMapped(uint32_t address) const
{
    for (const auto& m : mapped_)
        if (address >= m->base && address - m->base < m->size)
            return m.get();
    return nullptr;
}

// Serves debugger reads and the vector fetch of coreReset, trying RAM first, then buffered memory,
// then device registers. An address that belongs to none fails with value 0. At most 4 bytes may
// be asked for, the size of the local buffer.
bool Machine::busRead(uint32_t address, unsigned bytes, uint32_t& value)
{
    value = 0;
    if (findRam(address)) {
        uint8_t b[4];
        if (uc_mem_read(uc_, address, b, bytes) != UC_ERR_OK)
            return false;
        value = readLe(b, bytes);
        return true;
    }
    const Mapped* m = findMapped(address);
    if (!m)
        return false;
    if (m->backing) {
        // findMapped checked the first byte alone. In a 0x100-byte region, 4 bytes at offset 0xFE
        // would end at 0x102 and are refused.
        if (address - m->base + bytes > m->size)
            return false;
        value = readLe(m->backing + (address - m->base), bytes);
        return true;
    }
    return m->device->read(address - m->base, bytes, value);
}

bool Machine::busWrite(uint32_t address, unsigned bytes, uint32_t value)
{
    if (findRam(address)) {
        uint8_t b[4];
        writeLe(b, bytes, value);
        if (uc_mem_write(uc_, address, b, bytes) != UC_ERR_OK)
            return false;
        // The debugger may have overwritten code in RAM; the next flush drops its old translation.
        dirty_.push_back({address, bytes});
        return true;
    }
    // Buffered memory is not written directly: its device decides what a write does, and memory
    // without a device refuses it.
    const Mapped* m = findMapped(address);
    return m && m->device && m->device->write(address - m->base, bytes, value);
}

void Machine::startCore(uint32_t pc, uint32_t sp)
{
    uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    // Bit 0 of a code address marks Thumb state and is not part of the PC: 0x101 starts at 0x100.
    // runSlice sets the bit again when it starts the engine.
    uint32_t p = pc & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &p);
    halted_ = false;
    lockup_ = false;
    resetExceptions();
}

void Machine::uartTransmit(uint8_t byte, uint32_t baud)
{
    if (uartPin_)
        uartPin_->uartByte(byte, baud);
}

// The pointers refer to objects owned by devices_ and are valid no longer than this machine.
std::vector<UartPeer*> Machine::uartPeers()
{
    std::vector<UartPeer*> peers;
    for (auto& d : devices_)
        if (auto* p = dynamic_cast<UartPeer*>(d.get()))
            peers.push_back(p);
    return peers;
}

// Hands out pointers to the live buffers, so stored contents can be loaded in place; nvLoaded()
// must follow. The flash_ vector must keep its size, because the engine and mapped_ hold its data
// pointer.
std::vector<std::pair<std::string, std::vector<uint8_t>*>> Machine::nvRegions()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>*>> all;
    if (!flash_.empty())
        all.push_back({"flash", &flash_});
    for (auto& d : devices_)
        if (auto* nv = dynamic_cast<NonVolatile*>(d.get()))
            for (const NvRegion& r : nv->nvRegions())
                all.push_back({r.name, r.bytes});
    return all;
}

// Devices are told first, then cached code of every buffered region is discarded, and the core
// resets last so that it starts from the loaded vectors.
void Machine::nvLoaded()
{
    for (auto& d : devices_)
        if (auto* nv = dynamic_cast<NonVolatile*>(d.get()))
            nv->nvLoaded();
    for (const auto& m : mapped_)
        if (m->backing)
            memoryChanged(m->base, m->size);
    coreReset();  // the vector table may have changed
}

// ---------------------------------------------------------------------------------------------
// Debugger access

bool Machine::debugRead(uint32_t address, unsigned bytes, uint32_t& value)
{
    value = 0;
    if (faultInjected(address))
        return false;
    if (address >= PPB_BASE && address < PPB_END) {
        uint32_t word;
        if (!ppbRead(address & ~3u, word))
            return false;
        // Registers are read as whole words and the wanted lane is shifted down: byte 1 of
        // 0x12345678 gives 0x56. Four bytes need their own mask because shifting a 32-bit 1 by 32
        // is undefined.
        value = (word >> (8 * (address & 3))) & (bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1);
        return true;
    }
    return busRead(address, bytes, value);
}

bool Machine::debugWrite(uint32_t address, unsigned bytes, uint32_t value)
{
    if (faultInjected(address))
        return false;
    // The final argument tells ppbWrite that the debugger is writing; ppbMmioWrite passes false
    // for the core's own stores.
    if (address >= PPB_BASE && address < PPB_END)
        return ppbWrite(address, bytes, value, true);
    return busWrite(address, bytes, value);
}

// ---------------------------------------------------------------------------------------------
// Time, reset, run

void Machine::setResetPin(bool high)
{
    if (high == nresetHigh_)
        return;
    nresetHigh_ = high;
    // Pulling the pin low just sets the sticky flag, and advance() then keeps the core from
    // running. The reset itself happens on the rising edge.
    if (!high) {
        sResetSt_ = true;
        return;
    }
    systemReset();
}

// Devices are reset before the core, so the vectors are fetched from memory as the devices leave
// it.
void Machine::systemReset()
{
    for (auto& d : devices_)
        d->reset();
    localReset();
    resetPending_ = false;
    sResetSt_ = true;
}

// What a local reset (VECTRESET) resets as well as a system reset: the core, the NVIC, SysTick
// and the system control block with its fault status; the debug logic keeps its state.
void Machine::localReset()
{
    vtor_ = 0;
    scr_ = 0;
    ccr_ = isArmv6m(model_.core) ? 0x208 : 0x200;
    aircrPrigroup_ = 0;
    shcsrEnables_ = 0;
    std::fill(std::begin(priority_), std::end(priority_), 0);
    irqEnabled_.reset();
    cfsr_ = hfsr_ = bfar_ = mmfar_ = 0;
    systCsr_ = systRvr_ = 0;
    systValue_ = 0;
    systAnchorCycle_ = coreCycles();
    systCountFlag_ = false;
    sysTickSchedule();
    coreReset();
}

void Machine::coreReset()
{
    uint32_t zero = 0;
    // Relies on Unicorn numbering R0 to R12 consecutively, as transferRegister does too.
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
        uc_reg_write(uc_, r, &zero);
    uint32_t lr = 0xFFFFFFFF;
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &zero);
    // Armv6-M has neither BASEPRI nor FAULTMASK.
    if (!isArmv6m(model_.core)) {
        uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &zero);
        uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &zero);
    }
    uint32_t psp = 0;
    uc_reg_write(uc_, UC_ARM_REG_PSP, &psp);
    // Unicorn's own T bit is kept set at all times here; xpsrThumb_ holds the value the simulated
    // core really has. A clear T bit can then be raised as a fault by runSlice instead of changing
    // how the engine decodes instructions.
    uint32_t xpsr = xpsr::THUMB;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    xpsrThumb_ = true;
    halted_ = false;
    lockup_ = false;
    vectResetPending_ = false;
    resetExceptions();

    // The boot vector table sits at the start of the model's flash (remapped at boot).
    uint32_t sp = 0, pc = 0;
    // If either word cannot be read, lockUp below replaces the PC. Otherwise a reset vector with
    // bit 0 clear leaves the core in the invalid state that runSlice faults on.
    bool ok = busRead(model_.flashBase, 4, sp) && busRead(model_.flashBase + 4, 4, pc);
    sp &= ~3u;
    uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    uint32_t entry = pc & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &entry);
    if (!ok)
        lockUp("vector table unreadable");
    else if (!(pc & 1))
        xpsrThumb_ = false;
    // Tested last, so the debugger finds the reset values in place and no instruction run. Because
    // halt() clears the lockup, this catch also works with an unreadable vector table.
    // haltsIgnored_ suppresses it.
    if (debugEn_ && (demcr_ & demcr::VC_CORERESET) && !haltsIgnored_)
        halt(dfsr::VCATCH);
}

// Reasons accumulate in dfsr_ rather than replace each other. A halt ends a lockup, and it stops
// the engine when called from one of its callbacks.
void Machine::halt(uint32_t reason)
{
    halted_ = true;
    lockup_ = false;
    dfsr_ |= reason;
    if (inEmulation_)
        uc_emu_stop(uc_);
}

// Logged on entry only, not when an already locked core locks up again. The state lasts until a
// halt, a reset or startCore() clears it.
void Machine::lockUp(const std::string& why)
{
    if (!lockup_)
        log("core locked up: " + why);
    lockup_ = true;
    uint32_t pc = exc::LOCKUP_PC;
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
    if (inEmulation_)
        uc_emu_stop(uc_);
}

void Machine::advance(uint64_t us)
{
    // Cycles of this slice, keeping the remainder so that time adds up exactly.
    uint64_t scaled = us * model_.clockHz + fracCycles_;
    // At 32768 Hz, 100 us scale to 3276800: 3 cycles, with 276800 carried over. After four such
    // calls the carry has added one more cycle, 13 in all instead of 12.
    uint64_t cycles = scaled / 1000000;
    fracCycles_ = scaled % 1000000;

    if (nresetHigh_) {
        // With resetStuck the request stays pending, and runSlice executes nothing while it does.
        if (resetPending_ && !faults_.resetStuck) {
            // With firstResetRuns, the first requested reset sets haltsIgnored_ and each later one
            // clears it again. The counter moves only when that fault is configured.
            haltsIgnored_ = faults_.firstResetRuns && resetRequests_++ == 0;
            systemReset();
        }
        if (vectResetPending_)
            localReset();
        uint64_t budget = cycles / model_.cyclesPerInstruction;
        // Instructions already run since the last advance() count against the budget: with 1000
        // cycles at 2 per instruction and 20 already executed, 480 remain.
        if (!halted_ && !lockup_ && budget > sliceExecuted_)
            runSlice(budget - sliceExecuted_);
    }
    // Cycles the core used before it halted are not counted as halted. The min keeps the unsigned
    // subtraction from wrapping below zero.
    if (halted_)
        haltedCycles_ += cycles - std::min(cycles, sliceCycles());
    cycles_ += cycles;
    sliceExecuted_ = 0;
    // Devices get the full slice after the core has run, also when the core is halted, locked up
    // or held in reset.
    for (auto& d : devices_)
        d->advance(cycles);
    traceAdvance();
}

// Runs up to budget instructions, restarting the engine after each exception entry or return. It
// ends early on a halt, a lockup or a reset request, which advance() carries out on its next call.
void Machine::runSlice(uint64_t budget)
{
    if (budget == 0)
        return;
    flushCode();
    const uint64_t first = sliceExecuted_, end = first + budget;
    while (sliceExecuted_ < end && !halted_ && !lockup_ && !resetPending_ && !vectResetPending_) {
        // The engine would not notice this state, since its own T bit stays set, so the fault is
        // raised before it is started.
        if (!xpsrThumb_) {
            raise(usageFault(cfsr::INVSTATE, demcr::VC_STATERR, "execution with EPSR.T clear"));
            continue;
        }
        if (pendingTakeable()) {
            takePending();
            if (stepReq_)
                halt(dfsr::HALTED);  // a step into an exception stops at the handler's first instruction
            continue;
        }
        uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        // Callbacks set these during the run; one left over from the previous start would make
        // afterStop act on an old event.
        syncPending_ = takeException_ = exceptionReturn_ = resume_ = false;
        // While this is set, halt() and lockUp() stop the engine, and memory changes are queued
        // instead of flushed.
        inEmulation_ = true;
        // Setting bit 0 selects Thumb. The 0 means no time limit; the last argument bounds the run
        // to the instructions left in the budget.
        uc_err err = uc_emu_start(uc_, pc | 1, 0xFFFFFFFF, 0, end - sliceExecuted_);
        inEmulation_ = false;
        flushCode();
        afterStop(err);
        if (!resume_)
            break;
    }
    sliceExecuted_ = std::min(sliceExecuted_, end);
    // Adds just this call's share: starting at 20 and ending at 500 adds 480.
    instructions_ += sliceExecuted_ - first;
    if (watchHit_ && !halted_ && !lockup_) {
        watchHit_ = false;
        halt(dfsr::DWTTRAP);  // the watched access was the slice's last instruction
    }
    if (stepReq_ && !halted_ && !lockup_)
        halt(dfsr::HALTED);
}

// Handles what stopped the emulation; resume_ tells the slice to go on.
void Machine::afterStop(uc_err err)
{
    if (halted_ || lockup_)
        return;
    // Events noted by callbacks are handled before err is looked at. A refused access makes the
    // engine return an error as well, which would otherwise end in a lockup instead of the
    // intended exception.
    if (exceptionReturn_) {
        exceptionReturn(excReturnValue_);
    } else if (syncPending_) {
        raise(syncEvent_);
    } else if (takeException_) {
        takePending();
    } else if (err == UC_ERR_INSN_INVALID) {
        raise(usageFault(cfsr::UNDEFINSTR, demcr::VC_STATERR, "undefined instruction"));
    } else if (err != UC_ERR_OK) {
        lockUp(uc_strerror(err));
        return;
    } else {
        resume_ = false;  // budget used up, or a reset request
        return;
    }
    resume_ = true;
    if (stepReq_ && !halted_ && !lockup_)
        halt(dfsr::HALTED);  // a step that entered or left an exception ends there
}

// Runs before each instruction, and the order of checks sets their priority: a watchpoint hit by
// the previous instruction, then due exceptions, breakpoints, PC comparators and faults of the
// instruction itself. An instruction is counted only after passing them all.
void Machine::hookCode(uc_engine* uc, uint64_t address, uint32_t size, void* p)
{
    auto* self = static_cast<Machine*>(p);
    uint32_t pc = uint32_t(address);
    if (self->watchHit_) {
        self->watchHit_ = false;
        self->halt(dfsr::DWTTRAP);  // right after the watched access, before the next instruction
        return;
    }
    // Comes before the pending check, so an exception that becomes due here can be taken before
    // this instruction.
    if (self->coreCycles() >= self->systFireAt_)
        self->sysTickCatchUp();
    // Exception entry is left to afterStop, once the engine has returned; here the run is just
    // stopped.
    if (self->pendingTakeable()) {
        self->takeException_ = true;
        uc_emu_stop(uc);
        return;
    }
    // Breakpoints and PC comparators match before the instruction runs, the one the core resumes
    // at included, as on silicon: a debugger steps off a breakpoint with it disabled.
    bool breakpoint = self->fpbMatch(pc);
    bool watched = !breakpoint && self->pcWatchArmed_ && self->dwtPcMatch(pc);
    if (breakpoint && !self->debugEn_) {
        self->syncEvent_ = Sync{exc::HARDFAULT, 0, hfsr::DEBUGEVT, 0, pc, false, 0, "breakpoint with debug disabled"};
        self->syncPending_ = true;
        uc_emu_stop(uc);
        return;
    }
    if ((breakpoint || watched) && self->debugEn_) {
        self->halt(breakpoint ? dfsr::BKPT : dfsr::DWTTRAP);
        return;
    }
    if (self->instructionFaults(pc, size, self->syncEvent_)) {
        self->syncPending_ = true;
        uc_emu_stop(uc);
        return;
    }
    self->lastPc_ = pc;
    // Counted before it has executed, so the paths where the instruction turns out not to complete
    // subtract it again.
    ++self->sliceExecuted_;
    self->sRetireSt_ = true;
    // A single step retires exactly one instruction.
    if (self->stepReq_ && self->sliceExecuted_ > 1) {
        // Starting from 0, the stepped instruction raises the count to 1 and runs. The next one
        // raises it to 2, which is undone because the core halts before executing it.
        --self->sliceExecuted_;
        self->halt(dfsr::HALTED);
        uc_emu_stop(uc);
    }
}

void Machine::hookIntr(uc_engine* uc, uint32_t intno, void* p)
{
    auto* self = static_cast<Machine*>(p);
    uc_emu_stop(uc);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // In a handler, a branch to one of these high addresses is an exception return, which the
    // engine reports as a failed fetch. With no exception active, the same address is treated as
    // an ordinary fault.
    if (intno == INTNO_PREFETCH_ABORT && pc >= exc::RETURN_MIN && self->currentException() != 0) {
        self->exceptionReturn_ = true;
        // The PC reads back without bit 0, so the bit is restored: 0xFFFFFFF8 becomes 0xFFFFFFF9.
        self->excReturnValue_ = pc | 1;
        return;
    }
    if (intno == INTNO_SVC) {
        // SVC has retired; it returns to the next instruction, where Unicorn left the PC.
        self->syncEvent_ = Sync{exc::SVCALL, 0, 0, 0, pc, false, 0, "SVC"};
        self->syncPending_ = true;
        return;
    }
    if (self->sliceExecuted_ > 0)
        --self->sliceExecuted_;  // the instruction did not retire
    if (intno == INTNO_BKPT && self->debugEn_) {
        self->halt(dfsr::BKPT);
        return;
    }
    switch (intno) {
    case INTNO_BKPT:
        self->syncEvent_ = Sync{exc::HARDFAULT, 0, hfsr::DEBUGEVT, 0, pc, false, 0, "BKPT with debug disabled"};
        break;
    case INTNO_PREFETCH_ABORT:  // execution from an execute-never region
        self->syncEvent_ =
            Sync{exc::MEMMANAGE, cfsr::IACCVIOL, 0, demcr::VC_MMERR, pc, false, 0, "execute-never region"};
        break;
    case INTNO_DATA_ABORT:  // an unaligned access that the core never allows
        self->syncEvent_ =
            Sync{exc::USAGEFAULT, cfsr::UNALIGNED, 0, demcr::VC_CHKERR, self->lastPc_, false, 0, "unaligned access"};
        break;
    default:
        self->syncEvent_ = self->usageFault(cfsr::UNDEFINSTR, demcr::VC_STATERR, "exception " + std::to_string(intno));
        break;
    }
    self->syncPending_ = true;
}

// Returning false ends the run with an engine error; afterStop sees the flag set here first and
// raises the exception or performs the return.
bool Machine::hookInvalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* p)
{
    auto* self = static_cast<Machine*>(p);
    bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    if (fetch && address >= exc::RETURN_MIN && self->currentException() != 0) {
        self->exceptionReturn_ = true;
        self->excReturnValue_ = uint32_t(address) | 1;
        return false;
    }
    // A refused fetch is not subtracted, as hookCode has not counted an instruction at that
    // address.
    if (!fetch && self->sliceExecuted_ > 0)
        --self->sliceExecuted_;  // the access did not complete
    self->syncEvent_ = self->busFault(uint32_t(address), fetch);
    self->syncPending_ = true;
    return false;
}

// An access of the core's own code that the bus refuses: a precise BusFault on that instruction.
void Machine::coreBusFault(uc_engine* uc, uint32_t address)
{
    if (sliceExecuted_ > 0)
        --sliceExecuted_;
    syncEvent_ = busFault(address, false);
    syncPending_ = true;
    uc_emu_stop(uc);
}

// The offset is relative to the page, not the device: offset 0x404 in the page at 0x40001000 is
// address 0x40001404. An address in the page that no device covers gives a bus fault, as does a
// read the device refuses.
uint64_t Machine::mmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* p)
{
    auto* page = static_cast<Page*>(p);
    Machine* self = page->self;
    uint32_t address = page->base + uint32_t(offset);
    uint32_t value = 0;
    const Mapped* m = self->findMapped(address);
    if (!m || !m->device->read(address - m->base, size, value))
        self->coreBusFault(uc, address);
    return value;
}

void Machine::mmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* p)
{
    auto* page = static_cast<Page*>(p);
    Machine* self = page->self;
    uint32_t address = page->base + uint32_t(offset);
    const Mapped* m = self->findMapped(address);
    if (!m || !m->device->write(address - m->base, size, uint32_t(value)))
        self->coreBusFault(uc, address);
}

// Reads the aligned word and extracts the accessed lane: a halfword at an address ending in 2 is
// bits 31 to 16.
uint64_t Machine::ppbMmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* p)
{
    auto* self = static_cast<Machine*>(p);
    uint32_t address = PPB_BASE + uint32_t(offset);
    uint32_t word = 0;
    if (!self->ppbRead(address & ~3u, word)) {
        self->coreBusFault(uc, address);
        return 0;
    }
    uint32_t v = word >> (8 * (address & 3));
    return size == 4 ? v : v & ((1u << (8 * size)) - 1);
}

void Machine::ppbMmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* p)
{
    auto* self = static_cast<Machine*>(p);
    if (!self->ppbWrite(PPB_BASE + uint32_t(offset), size, uint32_t(value), false))
        self->coreBusFault(uc, PPB_BASE + uint32_t(offset));
}

// ---------------------------------------------------------------------------------------------
// Core registers through DCRSR/DCRDR

void Machine::transferRegister(uint32_t dcrsr)
{
    if (!halted_)
        return;  // transfers are only defined in debug state
    unsigned sel = dcrsr & dcrsr::REGSEL_MASK;
    bool write = dcrsr & dcrsr::REGWNR;
    bool v6 = isArmv6m(model_.core);
    // Moves one register between the engine and dcrdr_ in the requested direction, for registers
    // that need no conversion.
    auto reg = [&](int id) {
        if (write)
            uc_reg_write(uc_, id, &dcrdr_);
        else
            uc_reg_read(uc_, id, &dcrdr_);
    };
    if (sel <= 12) {
        reg(UC_ARM_REG_R0 + int(sel));
    } else if (sel == coreReg::SP) {
        reg(UC_ARM_REG_SP);
    } else if (sel == coreReg::LR) {
        reg(UC_ARM_REG_LR);
    } else if (sel == coreReg::DEBUG_RETURN) {
        if (write) {
            uint32_t pc = dcrdr_ & ~1u;
            uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
        } else {
            uc_reg_read(uc_, UC_ARM_REG_PC, &dcrdr_);
        }
    } else if (sel == coreReg::XPSR) {
        if (write) {
            // Only the flags and the exception number are taken from the debugger, and T is forced
            // on for the engine. The T bit the debugger wrote goes to xpsrThumb_, from which a
            // later read puts it back.
            uint32_t v = (dcrdr_ & (xpsr::APSR_MASK | xpsr::IPSR_MASK)) | xpsr::THUMB;
            uc_reg_write(uc_, UC_ARM_REG_XPSR, &v);
            xpsrThumb_ = dcrdr_ & xpsr::THUMB;
        } else {
            uint32_t v = 0;
            uc_reg_read(uc_, UC_ARM_REG_XPSR, &v);
            dcrdr_ = (v & ~xpsr::THUMB) | (xpsrThumb_ ? xpsr::THUMB : 0);
        }
    } else if (sel == coreReg::MSP) {
        reg(UC_ARM_REG_MSP);
    } else if (sel == coreReg::PSP) {
        reg(UC_ARM_REG_PSP);
    } else if (sel == coreReg::SPECIAL) {
        uint32_t control = 0, faultmask = 0, basepri = 0, primask = 0;
        if (write) {
            // Four registers share the word, from the top byte down: CONTROL, FAULTMASK, BASEPRI,
            // PRIMASK. Writing 0x02002001 sets CONTROL to 2, FAULTMASK to 0, BASEPRI to 0x20 and
            // PRIMASK to 1.
            control = (dcrdr_ >> 24) & (v6 ? 0x3u : 0x7u);
            faultmask = (dcrdr_ >> 16) & 1;
            basepri = (dcrdr_ >> 8) & 0xFF;
            primask = dcrdr_ & 1;
            uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
            uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &primask);
            if (!v6) {
                uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
                uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &basepri);
            }
        } else {
            uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
            uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
            // On Armv6-M both fields keep their initial 0 and read as zero in the packed word.
            if (!v6) {
                uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
                uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
            }
            dcrdr_ = ((control & 0xFF) << 24) | ((faultmask & 1) << 16) | ((basepri & 0xFF) << 8) | (primask & 1);
        }
    } else if (!write) {
        dcrdr_ = 0;  // reserved selector
    }
}

}  // namespace vsim
