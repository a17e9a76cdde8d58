/* Facts of the target families shared by the loader images and the virtual targets.
 * Plain C, no types beyond the preprocessor, so that both the Arm builds and the
 * simulator (C++) include it. */
#ifndef VEXLO_FAMILY_DATA_H
#define VEXLO_FAMILY_DATA_H

/* Flash controller of the ten boot-area, high-RAM and low-RAM images. */
#define FAMILY_EEPROM_BASE      0x40018000u
#define FAMILY_EEPROM_CMD       0x00u
#define FAMILY_EEPROM_ADR       0x04u
#define FAMILY_EEPROM_DI        0x08u
#define FAMILY_EEPROM_DO        0x0Cu
#define FAMILY_EEPROM_KEY       0x10u
#define FAMILY_EEPROM_CTRL      0x14u

/* The number that enables command writes; 0 locks the controller again. */
#define FAMILY_EEPROM_UNLOCK_KEY 0x8AAA5551u

/* Flash controller of the FlashKelmot family (16-byte rows with check values). */
#define FAMILY_KELMOT_FLASH_BASE    0x40006000u
#define FAMILY_KELMOT_FLASH_KEY     0x00u
#define FAMILY_KELMOT_FLASH_CTRL    0x04u
#define FAMILY_KELMOT_FLASH_ADR     0x08u
#define FAMILY_KELMOT_FLASH_DATA3   0x0Cu
#define FAMILY_KELMOT_FLASH_DATA2   0x10u
#define FAMILY_KELMOT_FLASH_DATA1   0x14u
#define FAMILY_KELMOT_FLASH_DATA0   0x18u
#define FAMILY_KELMOT_FLASH_CHECK0  0x1Cu
#define FAMILY_KELMOT_FLASH_CHECK1  0x20u
/* The key of the clock block (0x40000000), the memory configuration block (key at
 * 0x400010F0) and the flash controller alike. */
#define FAMILY_KELMOT_UNLOCK_KEY    0x8555AAA1u

#endif
