/* Shared settings of the high-RAM group (FlashCoriel, FlashDunmar, FlashEskel, FlashFarnol). */
#include "groups.h"
#include "family_data.h"
#define FL_GROUP FL_GROUP_HIGH_RAM
#define FL_HAS_ARGS 1
#define FL_HAS_READ 1
#define FL_BUFFER_SIZE 9356
#define EEPROM_GENERATION 2
#define EEPROM_DELAY_K 1024
/* Two words per turn of the program loop on these cores of four cycles an instruction. */
#define EEPROM_WORDS_PER_TURN 2
#define EEPROM_DCACHE_WORDS                                                                                            \
    {                                                                                                                  \
        0x00000050u, 0x00000040u, 0x00000030u, 0x00000020u, 0x00000010u                                                \
    }
#define BKP_BASE FAMILY_BKP_BASE
#define BKP_DUCC_TRIM_MASK 0x3F00u
#define FL_BKP_BITBAND 0
#define FL_DIRECT_READ_NEEDS_POR_FLAG 1
/* Images leave a rule off by not defining it (0 in the preprocessor). */
#define RST_CLK_PCLK_RESET 0x08000010u
#define RST_CLK_PCLK_AFTER 0x08000008u
#define FL_FLASH_BASE 0x00000000u
#define FL_TRIM_CLEARS_BKP_TRIM 1
/* Clock-controller registers cleared by the warm reset of Coriel, Eskel and Farnol. */
#define RST_CLK_WARM_RESET_HIGH_RAM                                                                                    \
    {0x04, 0}, {0x08, 0}, {0x0C, 0}, {0x10, 0}, {0x14, 0}, {0x20, 0}, {0x24, 0}, {0x28, 0}, {0x2C, 0}, { 0x34, 0 }
