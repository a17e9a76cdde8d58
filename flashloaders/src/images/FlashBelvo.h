/* Build configuration of FlashBelvo. */
#include "group_boot_area.h"
/* Four 32 KB blocks. */
#define FL_BOOT_LAST_BLOCK 3u
