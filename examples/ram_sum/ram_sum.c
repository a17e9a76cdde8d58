/* Sums a table of words in RAM and stops at a breakpoint with the sum in R0 and in `result`.
 * The debugger fills `count` and `table`, sets SP and PC to `ram_sum` and lets the core run. */
#include <stdint.h>

#define TABLE_WORDS 64u

struct ram_sum_params
{
    uint32_t count;  /* words of table to add, at most TABLE_WORDS */
    uint32_t result; /* the sum, written before the breakpoint */
    uint32_t table[TABLE_WORDS];
};

__attribute__((section(".params"), used)) volatile struct ram_sum_params params;

__attribute__((section(".entry"), noreturn, used)) void ram_sum(void)
{
    uint32_t n = params.count < TABLE_WORDS ? params.count : TABLE_WORDS;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += params.table[i];
    params.result = sum;
    register uint32_t r0 __asm__("r0") = sum;
    for (;;)
        __asm__ volatile("bkpt #0" : : "r"(r0));
}
