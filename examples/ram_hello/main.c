/* A program for RAM: counts its passes in a variable a debugger can read and prints them
 * through ITM stimulus port 0. */
#include "itm.h"

#define PASS_PAUSE_LOOPS 20000u

volatile uint32_t ram_hello_passes = 0x52414D00u; /* "RAM" and the pass count in the low byte */

int main(void)
{
    for (;;) {
        ram_hello_passes++;
        itm_puts("Hello from RAM #");
        itm_putu(ram_hello_passes & 0xFFu);
        itm_put('\n');
        spin(PASS_PAUSE_LOOPS);
    }
}
