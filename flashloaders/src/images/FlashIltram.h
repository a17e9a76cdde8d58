/* Build configuration of FlashIltram. */
#include "group_low_ram.h"
#define EEPROM_DELAY_K 2049
/* With bit 1 of the status register the read cache needs 40 reads instead of 5. */
#define EEPROM_DCACHE_LONG_FIRST 0x08000280u
#define EEPROM_DCACHE_LONG_LAST 0x08000010u
#define FL_INFO_MEMORY_BANK 1
#define FL_ERASE_ALL_PAGES_INFO 0x08000000u
#define RST_CLK_PCLK_BEFORE 0x08000008u
#define RST_CLK_REGULATOR_DEFAULT 63u
#define RST_CLK_WARM_RESET_REGISTERS                                                                                   \
    {                                                                                                                  \
        {0x04, 0}, {0x08, 0}, {0x0C, 0}, {0x10, 0}, {0x14, 0}, {0x24, 0}, {0x28, 0}, {0x2C, 0}, {0x30, 0}, { 0x34, 0 } \
    }
