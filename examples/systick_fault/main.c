/* SysTick interrupts and a fault handler: the program counts SysTick exceptions at 1 kHz; after
 * ten of them it loads from an address where nothing answers. The HardFault handler records the
 * fault (and on Armv7-M its status registers) in the report at the start of RAM, steps the
 * stacked return address over the load and returns; the ticks then go on. */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t*)(address))
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define SYST_CSR_ENABLE_TICKINT_CORE 7u
#define HFSR REG(0xE000ED2Cu)
#define CFSR REG(0xE000ED28u)
#define BFAR REG(0xE000ED38u)

#define CORE_CLOCK_HZ 8000000u
#define TICK_HZ 1000u
#define TICKS_BEFORE_FAULT 10u
#define NOWHERE 0x70000000u /* no memory and no device answer there */
#define REPORT_MAGIC 0x5E7F0A17u
#define SIXTEEN_BIT_INSTRUCTION 2u

struct report
{
    uint32_t magic;
    uint32_t ticks;
    uint32_t faults;
    uint32_t fault_pc;     /* the stacked return address the handler saw */
    uint32_t load_address; /* where the faulting load is */
    uint32_t ticks_at_fault;
    uint32_t hfsr, cfsr, bfar; /* Armv7-M only */
};

__attribute__((section(".report"))) volatile struct report report;

extern const char faulting_load[];

void systick_handler(void) { report.ticks++; }

/* The frame is on the main stack: the program never uses the process stack. */
void fault_record(uint32_t* frame)
{
    report.faults++;
    report.fault_pc = frame[6];
#if !defined(__ARM_ARCH_6M__)
    report.hfsr = HFSR;
    report.cfsr = CFSR;
    report.bfar = BFAR;
#endif
    frame[6] += SIXTEEN_BIT_INSTRUCTION;
}

__attribute__((naked)) void hardfault_handler(void) { __asm volatile("mrs r0, msp\n b fault_record"); }

int main(void)
{
    report.magic = REPORT_MAGIC;
    report.load_address = (uint32_t)faulting_load;
    SYST_RVR = CORE_CLOCK_HZ / TICK_HZ - 1;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE_TICKINT_CORE;
    while (report.ticks < TICKS_BEFORE_FAULT) {
    }
    report.ticks_at_fault = report.ticks;
    uint32_t value;
    __asm volatile(".global faulting_load\nfaulting_load: ldr %0, [%1]" : "=l"(value) : "l"(NOWHERE) : "memory");
    for (;;) {
    }
}
