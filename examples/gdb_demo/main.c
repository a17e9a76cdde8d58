/* The debugger's demo program: small functions to step into and out of, variables to watch
 * and set, a fault and semihosting output on request (the debugger sets `mode`), and a loop
 * that runs until interrupted. */
#include <stdint.h>

#define MODE_RUN 0
#define MODE_FAULT 1
#define MODE_SEMIHOSTING 2
#define NOWHERE 0x70000000u /* no memory and no device answer there */

#define SYS_WRITEC 0x03
#define SYS_WRITE0 0x04
#define SYS_WRITE 0x05
#define SYS_EXIT 0x18
#define ADP_STOPPED_APPLICATION_EXIT 0x20026
#define STDERR_HANDLE 2

volatile uint32_t mode = MODE_RUN;
volatile uint32_t watched = 0;
volatile uint32_t counter = 0;
volatile uint32_t result = 0;

static uint32_t add(uint32_t a, uint32_t b)
{
    uint32_t sum = a + b;
    return sum;
}

static void bump(void)
{
    watched = watched + 1;
    result = result + 100;
}

static uint32_t peek(void)
{
    uint32_t seen = watched;
    return seen;
}

void fault_now(void)
{
    *(volatile uint32_t*)NOWHERE = 1;
}

static uint32_t semihost(uint32_t operation, const void* argument)
{
    register uint32_t r0 __asm__("r0") = operation;
    register const void* r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static void say_hello(void)
{
    static const char stderr_text[] = "to stderr\n";
    const uint32_t block[3] = {STDERR_HANDLE, (uint32_t)stderr_text, sizeof stderr_text - 1};
    const char bang = '!';
    const char newline = '\n';
    semihost(SYS_WRITE0, "hello from the target");
    semihost(SYS_WRITEC, &bang);
    semihost(SYS_WRITEC, &newline);
    semihost(SYS_WRITE, block);
    semihost(SYS_EXIT, (const void*)ADP_STOPPED_APPLICATION_EXIT);
}

void hardfault_handler(void)
{
    for (;;) {
    }
}

int main(void)
{
    result = add(2, 3);
    bump();
    result = result + peek();
    if (mode == MODE_FAULT)
        fault_now();
    if (mode == MODE_SEMIHOSTING)
        say_hello();
    for (;;) {
        counter = counter + 1;
    }
}
