/* Flash access layer: turns the loader's bank codes into controller calls. */
#ifndef VEXLO_FL_FLASH_H
#define VEXLO_FL_FLASH_H

#include <stdint.h>

#include "eeprom.h"

/* Bank codes (values of flash_bank and of the all-banks code). */
#define FL_BANK_MAIN 0u
#define FL_BANK_INFO 1u
#define FL_BANK_ALL 2u
#define FL_BANK_INFO_NO_SECTOR0 3u
#define FL_BANK_INFO_NO_BOOT 11u
#define FL_BANK_ALL_UNPROTECTED 12u

#if FL_GROUP == FL_GROUP_BOOT_AREA
uint32_t FL_FLASH_ReadWord(uint32_t address, uint32_t bank);
void FL_FLASH_EraseBlocks(uint32_t first, uint32_t last, uint32_t bank);
void FL_FLASH_EraseBlocksAllBanks(uint32_t first, uint32_t last);
#endif
void FL_FLASH_ReadArray(uint32_t address, uint32_t* destination, uint32_t count, uint32_t bank);
void FL_FLASH_ErasePage(uint32_t address, uint32_t bank);
void FL_FLASH_ProgramWord(uint32_t address, uint32_t bank, uint32_t word);
/* count (at least 1) words of main flash from an aligned array, in one run of the controller:
 * every image passes bank 0 on unchanged. */
static inline void FL_FLASH_ProgramMain(uint32_t address, uint32_t const* words, uint32_t count)
{
    EEPROM_ProgramWords(address, EEPROM_BANK_MAIN, words, count);
}
void FL_FLASH_EraseAllPages(uint32_t bank);
void FL_FLASH_EraseAllBanks(uint32_t code);
void FL_FLASH_UpdateDCache(void);

#endif
