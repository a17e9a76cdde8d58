/* Build configuration of FlashEskel. */
#include "group_high_ram.h"
/* Bank code 3 is the information block without its sector 0; the other images of this group use 1. */
#define FL_INFO_MEMORY_BANK 3
/* "--info_memory_factory" selects all-banks code 2, otherwise code 12 spares sector 0. */
#define FL_ALL_BANKS_CODE 1
#define FL_BANK3 1
#define EEPROM_SECTOR0_SKIP_BANK 3
#define FL_ERASE_ALL_PAGES_INFO 0x00000000u
#define FL_ERASE_ALL_PAGES_PASS_BANK 1
#define RST_CLK_PCLK_BEFORE 0x08000000u
/* Set before the warm reset when the regulator's two 3-bit settings differ, for example 10 (1 and
   2), and cleared after it. */
#define RST_CLK_REGULATOR_DEFAULT 63u
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        RST_CLK_WARM_RESET_HIGH_RAM                                                                                    \
    }
