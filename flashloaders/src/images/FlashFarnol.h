/* Build configuration of FlashFarnol. */
#include "group_high_ram.h"
#define FL_INFO_MEMORY_BANK 1
#define FL_ERASE_ALL_PAGES_INFO 0x00000000u
/* Equals the group's RST_CLK_PCLK_AFTER; bit 3 is already set here, unlike in FlashEskel. */
#define RST_CLK_PCLK_BEFORE 0x08000008u
#define RST_CLK_REGULATOR_DEFAULT 63u
/* Offset 0x1C is absent because RST_CLK_WarmDeInit writes the peripheral clock register itself,
   before this list. */
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        RST_CLK_WARM_RESET_HIGH_RAM                                                                                    \
    }
