/* Shared settings of the boot-area group (FlashAzurin, FlashBelvo). */
#include "groups.h"
#include "family_data.h"
#define FL_GROUP FL_GROUP_BOOT_AREA
#define FL_HAS_ARGS 1
#define FL_HAS_READ 1
#define FL_BUFFER_SIZE 7564
#define EEPROM_GENERATION 1
#define EEPROM_DELAY_K 2049
#define EEPROM_DCACHE_WORDS                                                                                            \
    {                                                                                                                  \
        0x00000008u, 0x00000004u                                                                                       \
    }
#define BKP_BASE FAMILY_BKP_BASE_BOOT_AREA
/* Bits 8 to 10 only, so the mask stays clear of BKP_REG14_POR_FLAG at bit 11. */
#define BKP_DUCC_TRIM_MASK 0x0700u
#define FL_BKP_BITBAND 0
#define FL_DIRECT_READ_NEEDS_POR_FLAG 1
/* Bank code 11 is the information block without the boot area, its first 1352 bytes. */
#define FL_INFO_MEMORY_BANK 11
#define FL_FLASH_BASE 0x00000000u
#define RST_CLK_PCLK_BEFORE 0x00001000u
/* Written as a whole word, so every clock bit but 12 and 4 is dropped; bit 12 is set in all three
   values. */
#define RST_CLK_PCLK_RESET 0x00001010u
#define RST_CLK_PCLK_AFTER 0x00001008u
/* 45 is 5 * 9, so both 3-bit settings are 5. */
#define RST_CLK_REGULATOR_DEFAULT 45u
/* Written in the listed order; offset 0x10 takes 0x30, the others zero. */
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        {0x0C, 0}, {0x04, 0}, {0x08, 0}, {0x14, 0}, {0x10, 0x30}, {0x24, 0}, {0x28, 0}, { 0x2C, 0 }                    \
    }
#define FL_TRIM_CLEARS_BKP_TRIM 1
