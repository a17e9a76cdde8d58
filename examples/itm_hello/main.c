/* Prints one numbered line through ITM stimulus port 0, again and again. */
#include "itm.h"

#define LINE_PAUSE_LOOPS 20000u

static const char greeting[] = "Hello from " EXAMPLE_MODEL " #";
static uint32_t line_number = 1; /* initialised data: copied from flash at reset */

int main(void)
{
    for (;;) {
        itm_puts(greeting);
        itm_putu(line_number++);
        itm_put('\n');
        spin(LINE_PAUSE_LOOPS);
    }
}
