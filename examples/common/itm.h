/* ITM stimulus port 0 as a target program writes it: only when the core has an ITM, the debugger
 * enabled it and port 0, and only when the port is ready to take a byte. Armv6-M cores have no
 * ITM (its addresses fault there): on them the text goes nowhere. */
#ifndef EXAMPLE_ITM_H
#define EXAMPLE_ITM_H

#include <stdint.h>

#define ITM_STIM0 (*(volatile uint32_t*)0xE0000000u)
#define ITM_STIM0_BYTE (*(volatile uint8_t*)0xE0000000u)
#define ITM_TER (*(volatile uint32_t*)0xE0000E00u)
#define ITM_TCR (*(volatile uint32_t*)0xE0000E80u)
#define ITM_TCR_ITMENA 1u
#define SCB_CPUID (*(volatile uint32_t*)0xE000ED00u)
#define CPUID_ARCHITECTURE_SHIFT 16
#define CPUID_ARCHITECTURE_ARMV6M 0xCu

static inline int itm_present(void)
{
    return ((SCB_CPUID >> CPUID_ARCHITECTURE_SHIFT) & 0xFu) != CPUID_ARCHITECTURE_ARMV6M;
}

static inline void itm_put(char c)
{
    if (!itm_present() || (ITM_TCR & ITM_TCR_ITMENA) == 0 || (ITM_TER & 1u) == 0)
        return;
    while (ITM_STIM0 == 0) {
    }
    ITM_STIM0_BYTE = (uint8_t)c;
}

static inline void itm_puts(const char* s)
{
    while (*s)
        itm_put(*s++);
}

/* Decimal digits of n. */
static inline void itm_putu(uint32_t n)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0)
        itm_put(digits[--count]);
}

/* A busy wait whose counter stays in a register. */
static inline void spin(uint32_t loops)
{
    __asm volatile(".syntax unified\n1: subs %0, %0, #1\n bne 1b" : "+l"(loops));
}

#endif
