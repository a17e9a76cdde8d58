/* Build configuration of FlashDunmar. */
#include "group_high_ram.h"
#define FL_INFO_MEMORY_BANK 1
/* Bank 3 for page work; no all-banks code: "--erase_all" is always the mass erase of
 * main and information memory. */
#define FL_BANK3 1
#define EEPROM_SECTOR0_SKIP_BANK 3
#define FL_ERASE_ALL_PAGES_INFO 0x00000000u
#define FL_ERASE_ALL_PAGES_PASS_BANK 1
#define RST_CLK_PCLK_BEFORE 0x08000000u
#define RST_CLK_REGULATOR_DEFAULT 54u
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        RST_CLK_WARM_RESET_HIGH_RAM, {0x38, 0}, { 0x3C, 0 }                                                            \
    }
