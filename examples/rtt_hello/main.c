/* Prints LINE_COUNT numbered lines through RTT as fast as the host takes them (the up-buffer
 * blocks when full), then a last line, then echoes every line the host sends down. */
#include "rtt.h"

#define LINE_COUNT 1000u
#define ECHO_LINE_MAX 80

__attribute__((noreturn)) static void echo_lines(void)
{
    static char line[ECHO_LINE_MAX + 1];
    uint32_t length = 0;
    for (;;) {
        const int c = rtt_get();
        if (c < 0)
            continue;
        if (c != '\n' && length < ECHO_LINE_MAX) {
            line[length++] = (char)c;
            continue;
        }
        line[length] = 0;
        rtt_puts("echo: ");
        rtt_puts(line);
        rtt_put('\n');
        length = 0;
    }
}

int main(void)
{
    rtt_init();
    for (uint32_t n = 1; n <= LINE_COUNT; ++n) {
        rtt_puts("rtt_hello " EXAMPLE_MODEL " line ");
        rtt_putu(n);
        rtt_put('\n');
    }
    rtt_puts("rtt_hello " EXAMPLE_MODEL " done\n");
    echo_lines();
}
