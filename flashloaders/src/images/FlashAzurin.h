/* Build configuration of FlashAzurin. */
#include "group_boot_area.h"
/* Two 32 KB blocks. */
#define FL_BOOT_LAST_BLOCK 1u
