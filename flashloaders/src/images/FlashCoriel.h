/* Build configuration of FlashCoriel. */
#include "group_high_ram.h"
#define FL_INFO_MEMORY_BANK 1
/* Factory trims in sector 0 of the information page: never programmed, never erased. */
#define FL_PROGRAM_SKIP_SECTOR0 1
#define EEPROM_PROTECT_TRIM_WORDS 1
#define EEPROM_SECTOR0_SKIP_BANK 1
#define EEPROM_ERASE_ALL_INFO_PAGE 0x00000000u
#define FL_ERASE_ALL_PAGES_INFO 0x00000000u
#define FL_TRIM_FACTORY_BASE 0x00000000u
#define RST_CLK_PCLK_BEFORE 0x08000008u
#define RST_CLK_REGULATOR_DEFAULT 63u
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        RST_CLK_WARM_RESET_HIGH_RAM                                                                                    \
    }
