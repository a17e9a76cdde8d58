/* The boot area of the boot-area group: the first 1352 bytes of the information block. */
#ifndef VEXLO_FL_BOOT_H
#define VEXLO_FL_BOOT_H

#include <stdint.h>

#define BOOTLOADER_WORDS 338u

/* The family's boot program, as it must stand in the boot area (built from boot/). */
extern const uint32_t Bootloader[BOOTLOADER_WORDS];

int FL_BOOT_Check(void);
void FL_BOOT_Restore(void);

#endif
