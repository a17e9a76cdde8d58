/* The boot program of the boot-area family, kept in the boot area of information block 0
 * and restored there by the loader's "--restore_boot".
 *
 * At reset it starts the application in main flash when that one's vector table is
 * plausible (stack pointer inside RAM, Thumb reset handler inside flash); otherwise it
 * sleeps, so an erased chip stays quiet until a debugger takes over. */
#include <stdint.h>

#define APP_VECTORS 0x00000000u
#define RAM_FIRST 0x20000000u
#define RAM_LAST 0x20008000u
#define FLASH_LAST 0x00020000u

extern uint32_t BootStackTop __asm__("BOOT$$StackTop");

__attribute__((naked, noreturn, section(".boot_start"))) void BootReset(void) { __asm__ volatile("b BootMain"); }

__attribute__((noreturn, used)) void BootMain(void)
{
    uint32_t const* app = (uint32_t const*)APP_VECTORS;
    uint32_t stack = app[0];
    uint32_t reset = app[1];
    int plausible = stack > RAM_FIRST && stack <= RAM_LAST && (stack & 3u) == 0 && (reset & 1u) != 0 &&
                    (reset & ~1u) >= 8u && (reset & ~1u) < FLASH_LAST;
    if (plausible) {
        __asm__ volatile("msr msp, %0\n\tbx %1" : : "r"(stack), "r"(reset));
    }
    for (;;) {
        __asm__ volatile("wfi");
    }
}

__attribute__((section(".boot_vectors"), used)) void* const BootVectors[2] = {&BootStackTop, BootReset};

/* Identification record at the end of the boot area: magic "VBOT" and format version. */
__attribute__((section(".boot_trailer"), used)) const uint32_t BootTrailer[2] = {0x544F4256u, 1u};
