/* Facts of the target families as the loader images drive them. Plain C, no types beyond
 * the preprocessor, so that the Arm builds and the loader bench (C++) include it. The virtual
 * targets keep their own table (sim/devices/family_registers.h), so that a wrong value on one
 * side fails against the other. */
#ifndef VEXLO_FAMILY_DATA_H
#define VEXLO_FAMILY_DATA_H

/* Flash controller of the ten boot-area, high-RAM and low-RAM images. */
#define FAMILY_EEPROM_BASE 0x40018000u
#define FAMILY_EEPROM_CMD 0x00u
#define FAMILY_EEPROM_ADR 0x04u
#define FAMILY_EEPROM_DI 0x08u
#define FAMILY_EEPROM_DO 0x0Cu
#define FAMILY_EEPROM_KEY 0x10u
#define FAMILY_EEPROM_CTRL 0x14u

/* The number that enables command writes; 0 locks the controller again. */
#define FAMILY_EEPROM_UNLOCK_KEY 0x8AAA5551u

/* Command register bits of that controller. */
#define FAMILY_EEPROM_CMD_ON (1u << 0)
#define FAMILY_EEPROM_CMD_WAITS (7u << 3)
#define FAMILY_EEPROM_CMD_ROW (1u << 6)
#define FAMILY_EEPROM_CMD_COLUMN (1u << 7)
#define FAMILY_EEPROM_CMD_SENSE (1u << 8)
#define FAMILY_EEPROM_CMD_INFO (1u << 9)
#define FAMILY_EEPROM_CMD_ERASE (1u << 10)
#define FAMILY_EEPROM_CMD_MASS (1u << 11)
#define FAMILY_EEPROM_CMD_PROGRAM (1u << 12)
#define FAMILY_EEPROM_CMD_STORE (1u << 13)
/* Status register bit that asks for the long read-cache refresh (iltram). */
#define FAMILY_EEPROM_CTRL_LONG_REFRESH (1u << 1)

/* Clock controller of the same ten families. */
#define FAMILY_RST_CLK_BASE 0x40020000u
#define FAMILY_RST_CLK_PER_CLOCK 0x1Cu
/* Backup block: boot-area family, and the high-RAM and low-RAM families. */
#define FAMILY_BKP_BASE_BOOT_AREA 0x40060000u
#define FAMILY_BKP_BASE 0x400D8000u
#define FAMILY_BKP_REG_14 0x38u
#define FAMILY_BKP_REG_15 0x3Cu

/* Flash controller of the FlashKelmot family (16-byte rows with check values). */
#define FAMILY_KELMOT_FLASH_BASE 0x40006000u
#define FAMILY_KELMOT_FLASH_KEY 0x00u
#define FAMILY_KELMOT_FLASH_CTRL 0x04u
#define FAMILY_KELMOT_FLASH_ADR 0x08u
#define FAMILY_KELMOT_FLASH_DATA3 0x0Cu
#define FAMILY_KELMOT_FLASH_DATA2 0x10u
#define FAMILY_KELMOT_FLASH_DATA1 0x14u
#define FAMILY_KELMOT_FLASH_DATA0 0x18u
#define FAMILY_KELMOT_FLASH_CHECK0 0x1Cu
#define FAMILY_KELMOT_FLASH_CHECK1 0x20u
/* The key of the clock block (0x40000000), the memory configuration block (key at
 * 0x400010F0) and the flash controller alike. */
#define FAMILY_KELMOT_UNLOCK_KEY 0x8555AAA1u

#endif
