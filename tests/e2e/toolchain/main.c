/* A program as a user builds it: code and constants in flash, initialised data whose load image
 * follows the constants at whatever address they end on, and zeroed data. */
#include <stdint.h>

extern uint8_t __stack_top[];
extern uint8_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];

static const char banner[] = "placement test"; /* 15 bytes: the constants end unaligned */
char message[] = "odd data!";                  /* bytes only: its load image is not aligned */
volatile uint32_t sum;

int main(void)
{
    for (unsigned i = 0; i < sizeof banner; ++i)
        sum += (uint8_t)banner[i] + (uint8_t)message[i % sizeof message];
    for (;;) {
    }
}

void reset_handler(void)
{
    const uint8_t* from = __data_load;
    for (uint8_t* to = __data_start; to < __data_end;)
        *to++ = *from++;
    for (uint8_t* to = __bss_start; to < __bss_end;)
        *to++ = 0;
    main();
}

static void default_handler(void)
{
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vector_table[8])(void) = {
    (void (*)(void))__stack_top,
    reset_handler,
    default_handler,
    default_handler,
    default_handler,
    default_handler,
    default_handler,
    default_handler,
};
