/* Check and restore of the boot area in information block 0. */
#include "fl_boot.h"
#include "eeprom.h"
#include "fl_flash.h"

/* The boot area spans the information pages at 0, 512 and 1024. */
static const uint32_t FL_BOOT_Pages[] = {0, 512, 1024};

int FL_BOOT_Check(void)
{
    for (uint32_t i = 0; i < BOOTLOADER_WORDS; ++i) {
        if (FL_FLASH_ReadWord(i * 4, FL_BANK_INFO) != Bootloader[i]) {
            return 0;
        }
    }
    return 1;
}

void FL_BOOT_Restore(void)
{
    for (uint32_t i = 0; i < sizeof FL_BOOT_Pages / sizeof FL_BOOT_Pages[0]; ++i) {
        EEPROM_ErasePage(FL_BOOT_Pages[i], EEPROM_BANK_INFO);
    }
    EEPROM_ProgramWords(0, EEPROM_BANK_INFO, Bootloader, BOOTLOADER_WORDS);
}
