/* Vector table and reset handler of the example programs: the table comes first in the image,
 * the reset handler copies the initialised data to RAM and calls main. A program may define
 * hardfault_handler and systick_handler; the others spin. */
#include <stdint.h>

extern uint32_t __stack_top;
extern uint32_t __data_load, __data_start, __data_end;
int main(void);

static void default_handler(void)
{
    for (;;) {
    }
}

void hardfault_handler(void) __attribute__((weak, alias("default_handler")));
void systick_handler(void) __attribute__((weak, alias("default_handler")));

void reset_handler(void)
{
    const uint32_t* from = &__data_load;
    for (uint32_t* to = &__data_start; to < &__data_end;)
        *to++ = *from++;
    main();
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vector_table[16])(void) = {
    (void (*)(void)) & __stack_top,
    reset_handler,
    default_handler,
    hardfault_handler,
    default_handler,
    default_handler,
    default_handler,
    0,
    0,
    0,
    0,
    default_handler,
    default_handler,
    0,
    default_handler,
    systick_handler,
};
