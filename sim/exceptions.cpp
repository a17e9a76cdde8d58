// Exception entry and return of the simulated core, as the Armv6-M and Armv7-M architectures
// define them. Unicorn never vectors anything itself: faults, SVC and BKPT reach the machine as
// stops of the emulation, interrupts are taken between two instructions by the code hook.
#include "armregs.h"
#include "machine.h"

#include <algorithm>
#include <cstdio>

namespace vsim {

namespace {

constexpr int NO_EXCEPTION_PRIORITY = 256;  // Thread mode with no active exception
constexpr int PRIORITY_RESET = -3, PRIORITY_NMI = -2, PRIORITY_HARDFAULT = -1;
constexpr uint32_t PRIORITY_MASK_V6M = 0xC0;  // two priority bits
constexpr uint32_t PRIORITY_MASK_V7M = 0xF0;  // four priority bits
constexpr unsigned IRQS_V6M = 32, IRQS_V7M = 64;
constexpr unsigned FRAME_WORDS = 8;

// The SHCSR enable bit of a configurable fault.
uint32_t faultEnable(unsigned exception)
{
    switch (exception) {
    case exc::MEMMANAGE: return shcsr::MEMFAULTENA;
    case exc::BUSFAULT: return shcsr::BUSFAULTENA;
    case exc::USAGEFAULT: return shcsr::USGFAULTENA;
    default: return 0;
    }
}

}  // namespace

unsigned Machine::exceptionCount() const { return 16 + (isArmv6m(model_.core) ? IRQS_V6M : IRQS_V7M); }

uint32_t Machine::priorityMask() const { return isArmv6m(model_.core) ? PRIORITY_MASK_V6M : PRIORITY_MASK_V7M; }

// The vector table: VTOR on Armv7-M; address 0 (the boot alias of the model's flash) otherwise.
uint32_t Machine::vectorTableBase() const { return vtor_ ? vtor_ : model_.flashBase; }

unsigned Machine::currentException() const
{
    uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    return xpsr & xpsr::IPSR_MASK;
}

int Machine::priorityOf(unsigned exception) const
{
    switch (exception) {
    case 1: return PRIORITY_RESET;
    case exc::NMI: return PRIORITY_NMI;
    case exc::HARDFAULT: return PRIORITY_HARDFAULT;
    default: return priority_[exception];
    }
}

// The part of a priority that decides preemption (AIRCR.PRIGROUP splits off the subpriority).
int Machine::groupPriority(int priority) const
{
    if (priority < 0 || isArmv6m(model_.core))
        return priority;
    unsigned prigroup = (aircrPrigroup_ >> 8) & 7;
    return priority & ~((2 << prigroup) - 1);
}

int Machine::executionPriority() const
{
    int level = NO_EXCEPTION_PRIORITY;
    for (unsigned e = 1; e < exceptionCount(); ++e)
        if (active_[e])
            level = std::min(level, groupPriority(priorityOf(e)));
    uint32_t primask = 0;
    uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
    if (primask & 1)
        level = std::min(level, 0);
    if (!isArmv6m(model_.core)) {
        uint32_t basepri = 0, faultmask = 0;
        uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
        uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
        basepri &= priorityMask();
        if (basepri)
            level = std::min(level, groupPriority(int(basepri)));
        if (faultmask & 1)
            level = std::min(level, PRIORITY_HARDFAULT);
    }
    return level;
}

void Machine::pend(unsigned exception) { pending_[exception] = true; }

// The pending exception of highest priority that could be taken (0 when none): interrupts must
// be enabled, and C_MASKINTS keeps PendSV, SysTick and interrupts out while a debugger steps.
unsigned Machine::highestPending() const
{
    unsigned best = 0;
    int bestPriority = NO_EXCEPTION_PRIORITY;
    for (unsigned e = exc::NMI; e < exceptionCount(); ++e) {
        if (!pending_[e] || (e >= exc::IRQ0 && !irqEnabled_[e - exc::IRQ0]))
            continue;
        if (maskInts_ && (e == exc::PENDSV || e == exc::SYSTICK || e >= exc::IRQ0))
            continue;
        if (priorityOf(e) < bestPriority) {  // then the lowest exception number
            best = e;
            bestPriority = priorityOf(e);
        }
    }
    return best;
}

bool Machine::pendingTakeable() const
{
    if (pending_.none())
        return false;
    unsigned best = highestPending();
    return best && groupPriority(priorityOf(best)) < executionPriority();
}

void Machine::takePending()
{
    if (!pendingTakeable())
        return;
    uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    enterException(highestPending(), pc);
}

// A fault or SVC: it is taken at once, or escalates to HardFault when it is disabled or its
// priority is not above the current one; a HardFault that cannot be taken locks the core up.
void Machine::raise(const Sync& event)
{
    bool v6 = isArmv6m(model_.core);
    unsigned target = v6 && event.exception != exc::SVCALL ? exc::HARDFAULT : event.exception;
    if (!v6) {
        cfsr_ |= event.status;
        hfsr_ |= event.hardStatus;
        if (event.hasAddress && target == exc::BUSFAULT) {
            bfar_ = event.address;
            cfsr_ |= cfsr::BFARVALID;
        } else if (event.hasAddress && target == exc::MEMMANAGE) {
            mmfar_ = event.address;
            cfsr_ |= cfsr::MMARVALID;
        }
    }
    int level = executionPriority();
    uint32_t catchBit = event.catchBit;
    if (target != exc::HARDFAULT) {
        bool enabled = target == exc::SVCALL || (shcsrEnables_ & faultEnable(target));
        if (!enabled || groupPriority(priorityOf(target)) >= level) {
            target = exc::HARDFAULT;
            if (!v6)
                hfsr_ |= hfsr::FORCED;
        }
    }
    if (target == exc::HARDFAULT) {
        catchBit = demcr::VC_HARDERR;
        if (level <= PRIORITY_HARDFAULT) {
            lockUp(event.why + " in a handler that cannot be preempted");
            return;
        }
    }
    log("exception " + std::to_string(target) + ": " + event.why);
    if (enterException(target, event.returnAddress) && debugEn_ && (demcr_ & catchBit))
        halt(dfsr::VCATCH);
}

// Stacks the frame, switches to Handler mode and branches to the vector. False when the entry
// ended in another exception or in lockup.
bool Machine::enterException(unsigned exception, uint32_t returnAddress)
{
    bool v6 = isArmv6m(model_.core);
    uint32_t vector = 0;
    if (!busRead(vectorTableBase() + 4 * exception, 4, vector)) {
        if (exception == exc::HARDFAULT || exception == exc::NMI) {
            lockUp("vector table unreadable");
            return false;
        }
        hfsr_ |= v6 ? 0 : hfsr::VECTTBL;
        return enterException(exc::HARDFAULT, returnAddress);
    }

    uint32_t xpsr = 0, control = 0, msp = 0, psp = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    uc_reg_read(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_read(uc_, UC_ARM_REG_PSP, &psp);
    bool threadMode = (xpsr & xpsr::IPSR_MASK) == 0;
    bool onPsp = threadMode && (control & control::SPSEL);
    uint32_t sp = onPsp ? psp : msp;
    bool forceAlign = v6 || (ccr_ & ccr::STKALIGN);
    bool realign = forceAlign && (sp & 4);
    uint32_t frame = (sp - exc::FRAME_BYTES) & ~(realign ? 4u : 0u);

    static const int stacked[FRAME_WORDS - 2] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                                 UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    uint32_t words[FRAME_WORDS];
    for (unsigned i = 0; i < FRAME_WORDS - 2; ++i)
        uc_reg_read(uc_, stacked[i], &words[i]);
    words[6] = returnAddress & ~1u;
    words[7] = (xpsr & ~(xpsr::THUMB | xpsr::STACK_ALIGNED)) | (xpsrThumb_ ? xpsr::THUMB : 0) |
               (realign ? xpsr::STACK_ALIGNED : 0);
    for (unsigned i = 0; i < FRAME_WORDS; ++i) {
        if (busWrite(frame + 4 * i, 4, words[i]))
            continue;
        if (exception == exc::HARDFAULT || exception == exc::NMI) {
            lockUp("stacking failed on entry to exception " + std::to_string(exception));
            return false;
        }
        Sync error{exc::BUSFAULT, cfsr::STKERR, 0, demcr::VC_INTERR, returnAddress, false, 0, "stacking failed"};
        raise(error);
        return false;
    }

    // CONTROL first, while still in the mode entered from, so that the stack pointers swap.
    uint32_t handlerControl = control & ~control::SPSEL;
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &handlerControl);
    uint32_t handlerXpsr = (xpsr & xpsr::APSR_MASK) | exception | xpsr::THUMB;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &handlerXpsr);
    (onPsp ? psp : msp) = frame;
    uc_reg_write(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &psp);
    uint32_t lr = !threadMode ? exc::RETURN_HANDLER : onPsp ? exc::RETURN_THREAD_PSP : exc::RETURN_THREAD_MSP;
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    uint32_t pc = vector & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
    xpsrThumb_ = vector & 1;
    pending_[exception] = false;
    active_[exception] = true;
    return true;
}

// A branch to EXC_RETURN in Handler mode: deactivates the exception and unstacks the frame.
void Machine::exceptionReturn(uint32_t excReturn)
{
    bool v6 = isArmv6m(model_.core);
    unsigned exception = currentException();
    bool valid =
        excReturn == exc::RETURN_HANDLER || excReturn == exc::RETURN_THREAD_MSP || excReturn == exc::RETURN_THREAD_PSP;
    if (!valid || !active_[exception]) {
        raise(usageFault(cfsr::INVPC, demcr::VC_STATERR, "invalid exception return"));
        return;
    }
    active_[exception] = false;
    if (!v6 && exception != exc::NMI) {
        uint32_t zero = 0;
        uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &zero);
    }
    bool toThread = excReturn & exc::RETURN_TO_THREAD;
    bool onPsp = toThread && (excReturn & exc::RETURN_PSP);
    uint32_t msp = 0, psp = 0;
    uc_reg_read(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_read(uc_, UC_ARM_REG_PSP, &psp);
    uint32_t frame = onPsp ? psp : msp;
    uint32_t words[FRAME_WORDS];
    for (unsigned i = 0; i < FRAME_WORDS; ++i) {
        if (!busRead(frame + 4 * i, 4, words[i])) {
            Sync error{exc::BUSFAULT, cfsr::UNSTKERR, 0, demcr::VC_INTERR, excReturn, false, 0, "unstacking failed"};
            raise(error);
            return;
        }
    }
    uint32_t stackedXpsr = words[7];
    if (((stackedXpsr & xpsr::IPSR_MASK) == 0) != toThread) {
        active_[exception] = true;
        raise(usageFault(cfsr::INVPC, demcr::VC_STATERR, "exception return to the wrong mode"));
        return;
    }
    uint32_t sp = frame + exc::FRAME_BYTES;
    if ((stackedXpsr & xpsr::STACK_ALIGNED) && (v6 || (ccr_ & ccr::STKALIGN)))
        sp |= 4;

    uint32_t xpsr = (stackedXpsr & (xpsr::APSR_MASK | xpsr::IPSR_MASK)) | xpsr::THUMB;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    xpsrThumb_ = stackedXpsr & xpsr::THUMB;
    uint32_t control = 0;
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    control = (control & ~control::SPSEL) | (onPsp ? control::SPSEL : 0);
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
    (onPsp ? psp : msp) = sp;
    uc_reg_write(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &psp);
    static const int restored[FRAME_WORDS - 2] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                                  UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (unsigned i = 0; i < FRAME_WORDS - 2; ++i)
        uc_reg_write(uc_, restored[i], &words[i]);
    uint32_t pc = words[6] & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
}

void Machine::resetExceptions()
{
    pending_.reset();
    active_.reset();
}

Machine::Sync Machine::busFault(uint32_t address, bool fetch) const
{
    char text[64];
    std::snprintf(text, sizeof text, "bus fault %s 0x%08X", fetch ? "fetching" : "at", unsigned(address));
    if (fetch)
        return Sync{exc::BUSFAULT, cfsr::IBUSERR, 0, demcr::VC_BUSERR, address, false, 0, text};
    return Sync{exc::BUSFAULT, cfsr::PRECISERR, 0, demcr::VC_BUSERR, lastPc_, true, address, text};
}

Machine::Sync Machine::usageFault(uint32_t status, uint32_t catchBit, const std::string& why) const
{
    uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    return Sync{exc::USAGEFAULT, status, 0, catchBit, pc, false, 0, why};
}

// Instructions the translator would run although the core must fault on them: coprocessor and
// floating-point instructions (no FPU on these models) and, with CCR.DIV_0_TRP, a division by 0.
bool Machine::instructionFaults(uint32_t address, unsigned size, Sync& fault)
{
    constexpr uint16_t COPROCESSOR_MASK = 0xEC00;
    constexpr uint16_t DIVIDE_MASK = 0xFFD0, DIVIDE = 0xFB90, DIVIDE_LOW = 0xF0F0;
    if (size != 4 || isArmv6m(model_.core))
        return false;
    uint16_t hw[2];
    if (uc_mem_read(uc_, address, hw, sizeof hw) != UC_ERR_OK)
        return false;
    if ((hw[0] & COPROCESSOR_MASK) == COPROCESSOR_MASK) {
        fault = Sync{exc::USAGEFAULT, cfsr::NOCP, 0, demcr::VC_NOCPERR, address, false, 0, "no coprocessor"};
        return true;
    }
    if ((ccr_ & ccr::DIV_0_TRP) && (hw[0] & DIVIDE_MASK) == DIVIDE && (hw[1] & DIVIDE_LOW) == DIVIDE_LOW) {
        unsigned rm = hw[1] & 0xF;
        uint32_t divisor = 1;
        if (rm <= 12)
            uc_reg_read(uc_, UC_ARM_REG_R0 + int(rm), &divisor);
        if (divisor == 0) {
            fault = Sync{exc::USAGEFAULT, cfsr::DIVBYZERO, 0, demcr::VC_CHKERR, address, false, 0, "divide by zero"};
            return true;
        }
    }
    return false;
}

}  // namespace vsim
