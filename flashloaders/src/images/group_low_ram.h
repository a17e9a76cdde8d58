/* Shared settings of the low-RAM group (FlashGilvan, FlashHeskar, FlashIltram, FlashJorvik). */
#include "groups.h"
#include "family_data.h"
#define FL_GROUP FL_GROUP_LOW_RAM
#define FL_HAS_ARGS 1
#define FL_HAS_READ 1
#define FL_BUFFER_SIZE 25996
#define EEPROM_GENERATION 2
#define EEPROM_DCACHE_WORDS                                                                                            \
    {                                                                                                                  \
        0x08000050u, 0x08000040u, 0x08000030u, 0x08000020u, 0x08000010u                                                \
    }
#define BKP_BASE FAMILY_BKP_BASE
#define BKP_DUCC_TRIM_MASK 0x0700u
#define FL_BKP_BITBAND 1
#define FL_DIRECT_READ_NEEDS_POR_FLAG 0
/* Images leave a rule off by not defining it (0 in the preprocessor). */
#define RST_CLK_PCLK_RESET 0x08000010u
#define RST_CLK_PCLK_AFTER 0x08000008u
#define FL_FLASH_BASE 0x08000000u
#define FL_TRIM_CLEARS_BKP_TRIM 0
/* Clock-controller registers cleared by the warm reset of Gilvan, Heskar and Jorvik. */
#define RST_CLK_WARM_RESET_LOW_RAM                                                                                     \
    {                                                                                                                  \
        {0x04, 0}, {0x08, 0}, {0x0C, 0}, {0x10, 0}, {0x14, 0}, {0x20, 0}, {0x24, 0}, {0x28, 0}, { 0x2C, 0 }            \
    }
