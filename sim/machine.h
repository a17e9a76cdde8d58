// The simulated target: a Cortex-M core (Unicorn) with its memory map, the core's private
// peripheral bus (SCS with halting debug, SysTick, DWT, FPB, ITM, TPIU, ROM table) and the
// model's peripherals from sim/devices. Time is virtual: advance() moves it on.
#pragma once

#include "device.h"
#include "devices/model_devices.h"
#include "models.h"

#include <unicorn/unicorn.h>

#include <bitset>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsim {

// Where trace bytes leave the target (the TPIU's SWO pin), one UART frame each.
class SwoPin
{
public:
    virtual ~SwoPin() = default;
    virtual void swoByte(uint8_t byte, uint32_t baud) = 0;
};

// Where target UART bytes go (the probe's bridge).
class UartPin
{
public:
    virtual ~UartPin() = default;
    virtual void uartByte(uint8_t byte, uint32_t baud) = 0;
};

struct MachineFaults
{
    bool noHalt = false;                // the core never reports S_HALT
    bool resetStuck = false;            // SYSRESETREQ never takes effect
    bool firstResetRuns = false;        // after the first SYSRESETREQ no halt is taken until the next
    uint32_t faultLo = 1, faultHi = 0;  // bus fault on [faultLo, faultHi]
};

class Machine : public TargetContext
{
public:
    Machine(const TargetModel& model, const MachineFaults& faults, const DeviceOptions& deviceOptions,
            std::function<void(const std::string&)> logger);
    ~Machine() override;

    // TargetContext
    uint64_t nowUs() const override;
    uint64_t nowCycles() const override { return cycles_ + sliceCycles(); }
    void log(const std::string& line) override;
    void memoryChanged(uint32_t address, uint32_t size) override;
    void backingChanged(uint32_t address) override;
    bool busRead(uint32_t address, unsigned bytes, uint32_t& value) override;
    bool busWrite(uint32_t address, unsigned bytes, uint32_t value) override;
    void startCore(uint32_t pc, uint32_t sp) override;
    void uartTransmit(uint8_t byte, uint32_t baud) override;

    // The debugger's view of memory (access port): system bus plus the private peripheral bus.
    bool debugRead(uint32_t address, unsigned bytes, uint32_t& value);
    bool debugWrite(uint32_t address, unsigned bytes, uint32_t value);

    // Let virtual time pass; a running core executes instructions meanwhile.
    void advance(uint64_t us);
    // nRESET pin level (true = high, released).
    void setResetPin(bool high);
    bool resetPin() const { return nresetHigh_; }

    void setSwoPin(SwoPin* pin) { swoPin_ = pin; }
    void setUartPin(UartPin* pin) { uartPin_ = pin; }
    std::vector<UartPeer*> uartPeers();

    // --state
    std::vector<std::pair<std::string, std::vector<uint8_t>*>> nvRegions();
    void nvLoaded();

    uint64_t instructions() const { return instructions_; }
    const TargetModel& model() const { return model_; }

private:
    struct Ram
    {
        uint32_t base, size;
    };
    struct Mapped
    {
        uint32_t base, size;
        BusDevice* device;
        uint8_t* backing;
    };
    struct Page
    {
        Machine* self;
        uint32_t base;
    };

    // Debug state of the core.
    bool halted_ = false;
    bool lockup_ = false;
    bool debugEn_ = false, stepReq_ = false, maskInts_ = false;
    bool sResetSt_ = false, sRetireSt_ = false;
    uint32_t dfsr_ = 0, dcrdr_ = 0, demcr_ = 0;
    bool resetPending_ = false;   // SYSRESETREQ written, not yet taken
    unsigned resetRequests_ = 0;  // SYSRESETREQs taken
    bool haltsIgnored_ = false;   // firstResetRuns: since the first one, neither vector catch nor halt request halts

    void systemReset();          // peripherals and core
    void localReset();           // VECTRESET: the core, NVIC, SysTick and SCB, no peripheral
    void coreReset();            // the core's registers and the reset vector
    void halt(uint32_t reason);  // enter debug state with a DFSR reason bit
    void lockUp(const std::string& why);
    void runSlice(uint64_t instructions);
    void afterStop(uc_err err);
    void flushCode();
    uint64_t sliceCycles() const { return sliceExecuted_ * model_.cyclesPerInstruction; }
    // Cycles the core has run for: SysTick and CYCCNT stand still in Debug state.
    uint64_t coreCycles() const { return nowCycles() - haltedCycles_; }

    // Exceptions (exceptions.cpp). A synchronous event: a fault, SVC, or a BKPT without debug.
    struct Sync
    {
        unsigned exception;       // the exception it asks for before escalation
        uint32_t status = 0;      // CFSR bits
        uint32_t hardStatus = 0;  // HFSR bits
        uint32_t catchBit = 0;    // the DEMCR vector catch of the exception it asks for
        uint32_t returnAddress = 0;
        bool hasAddress = false;  // BFAR or MMFAR
        uint32_t address = 0;
        std::string why;
    };
    void raise(const Sync& event);
    void pend(unsigned exception);
    unsigned highestPending() const;
    bool pendingTakeable() const;
    void takePending();
    bool enterException(unsigned exception, uint32_t returnAddress);
    void exceptionReturn(uint32_t excReturn);
    void resetExceptions();
    int priorityOf(unsigned exception) const;
    int groupPriority(int priority) const;
    int executionPriority() const;
    unsigned currentException() const;
    unsigned exceptionCount() const;
    uint32_t vectorTableBase() const;
    uint32_t priorityMask() const;
    Sync busFault(uint32_t address, bool fetch) const;
    Sync usageFault(uint32_t status, uint32_t catchBit, const std::string& why) const;
    bool instructionFaults(uint32_t address, unsigned size, Sync& fault);

    // DWT comparators (watchpoints and PC match).
    unsigned dwtComparators() const;
    bool dwtRead(uint32_t offset, uint32_t& value);
    void dwtWrite(uint32_t offset, uint32_t value);
    void armWatchpoints();
    bool dwtMatches(unsigned n, uint32_t address, unsigned size) const;
    bool dwtPcMatch(uint32_t pc);
    static void hookData(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);

    // Core registers through DCRSR.
    void transferRegister(uint32_t dcrsr);

    // Private peripheral bus (0xE0000000 - 0xE00FFFFF).
    bool ppbRead(uint32_t address, uint32_t& value);
    bool ppbWrite(uint32_t address, unsigned bytes, uint32_t value, bool fromDebugger);
    bool scsRead(uint32_t offset, uint32_t& value);
    bool scsWrite(uint32_t offset, uint32_t value, bool fromDebugger);
    uint32_t dhcsr() const;
    void sysTickCatchUp();
    void sysTickSchedule();
    bool nvicRead(uint32_t offset, uint32_t& value) const;
    void nvicWrite(uint32_t offset, uint32_t value);
    uint32_t icsr() const;
    void icsrWrite(uint32_t value);
    uint32_t shcsrValue() const;
    void shcsrWrite(uint32_t value);
    bool componentPresent(uint32_t component) const;
    void itmWrite(unsigned port, unsigned bytes, uint32_t value);
    void traceAdvance();
    bool fpbMatch(uint32_t pc) const;
    uint32_t idRegister(uint32_t component, uint32_t offset) const;

    const Mapped* findMapped(uint32_t address) const;
    const Ram* findRam(uint32_t address) const;
    bool faultInjected(uint32_t address) const { return address >= faults_.faultLo && address <= faults_.faultHi; }

    void coreBusFault(uc_engine* uc, uint32_t address);
    static void hookCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void hookIntr(uc_engine* uc, uint32_t intno, void* self);
    static bool hookInvalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    static uint64_t mmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* mapped);
    static void mmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* mapped);
    static uint64_t ppbMmioRead(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void ppbMmioWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

    const TargetModel& model_;
    MachineFaults faults_;
    std::function<void(const std::string&)> logger_;
    uc_engine* uc_ = nullptr;
    std::vector<Ram> ram_;
    std::vector<std::unique_ptr<BusDevice>> devices_;
    std::vector<std::unique_ptr<Mapped>> mapped_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<uint8_t> flash_;  // flash array when no device provides one
    bool xpsrThumb_ = true;       // a debugger may clear EPSR.T; the core faults on resume
    bool vectResetPending_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> dirty_;  // code ranges to drop before running
    std::vector<const Mapped*> remaps_;                 // memory devices to map again before running

    uint64_t cycles_ = 0;         // cycles at the start of the current slice
    uint64_t sliceExecuted_ = 0;  // instructions executed in the current slice
    uint64_t instructions_ = 0;
    uint64_t fracCycles_ = 0;  // sub-cycle remainder of us -> cycles (in us*clock units)
    bool inEmulation_ = false;
    bool nresetHigh_ = true;
    uint32_t lastPc_ = 0;  // the instruction the code hook saw last

    // Why the emulation stopped, handled when uc_emu_start has returned.
    bool syncPending_ = false;  // stop for a fault or SVC (syncEvent_)
    Sync syncEvent_;
    bool takeException_ = false;    // stop to take the pending exception
    bool exceptionReturn_ = false;  // stop on a branch to EXC_RETURN
    uint32_t excReturnValue_ = 0;
    bool resume_ = false;  // the stop was handled, the slice goes on

    // Exception state.
    static constexpr unsigned MAX_EXCEPTIONS = 16 + 64;
    std::bitset<MAX_EXCEPTIONS> pending_, active_, irqEnabled_;
    uint8_t priority_[MAX_EXCEPTIONS] = {};  // SHPR bytes (4..15) and NVIC_IPR bytes (16..)
    uint32_t bfar_ = 0, mmfar_ = 0;
    uint64_t haltedCycles_ = 0;  // virtual cycles spent in Debug state

    // SCS state
    uint32_t vtor_ = 0, scr_ = 0, ccr_ = 0, aircrPrigroup_ = 0, shcsrEnables_ = 0;
    uint32_t cfsr_ = 0, hfsr_ = 0;
    uint32_t systCsr_ = 0, systRvr_ = 0;
    uint64_t systFireAt_ = UINT64_MAX;  // core cycle of the next SysTick exception
    uint64_t systAnchorCycle_ = 0;      // the counter held systValue_ at this cycle
    uint32_t systValue_ = 0;
    bool systCountFlag_ = false;

    // DWT, FPB
    uint32_t dwtCtrl_ = 0, dwtCyccntBase_ = 0;
    uint64_t dwtCyccntSince_ = 0;
    static constexpr unsigned MAX_DWT = 4;
    struct Comparator
    {
        uint32_t comp = 0, mask = 0, function = 0;
    };
    Comparator dwtComp_[MAX_DWT];
    bool pcWatchArmed_ = false;
    bool watchHit_ = false;  // a watched access happened; halt before the next instruction
    uc_hook dataHook_ = 0;
    uint32_t fpCtrl_ = 0, fpRemap_ = 0;
    uint32_t fpComp_[8] = {};

    // ITM, TPIU
    uint32_t itmTer_ = 0, itmTpr_ = 0, itmTcr_ = 0;
    bool itmUnlocked_ = false;
    uint32_t tpiuAcpr_ = 0, tpiuSppr_ = 1, tpiuFfcr_ = 0x102, tpiuCspsr_ = 1;
    std::deque<uint8_t> traceFifo_;
    uint64_t traceNextCycle_ = 0;

    SwoPin* swoPin_ = nullptr;
    UartPin* uartPin_ = nullptr;
};

}  // namespace vsim
