/* Driver of the flash controller at 0x40018000 (two generations, see the image configs). */
#ifndef VEXLO_EEPROM_H
#define VEXLO_EEPROM_H

#include <stdint.h>

/* Banks as the driver sees them: 1 selects the information block for reads, programs and
 * page erases; 2 selects it (together with main flash) for block and mass erases. */
#define EEPROM_BANK_MAIN 0u
#define EEPROM_BANK_INFO 1u
#define EEPROM_BANK_ALL 2u
/* Information block without its sector 0 (page erases of the images that know it). */
#define EEPROM_BANK_INFO_NO_SECTOR0 3u

uint32_t EEPROM_ReadWord(uint32_t address, uint32_t bank);
void EEPROM_ProgramWord(uint32_t address, uint32_t bank, uint32_t word);
/* count (at least 1) words from an aligned array at address, address + 4, ... in one
 * controller frame. */
void EEPROM_ProgramWords(uint32_t address, uint32_t bank, uint32_t const* words, uint32_t count);
void EEPROM_ErasePage(uint32_t address, uint32_t bank);
#if EEPROM_GENERATION == 1
void EEPROM_EraseBlock(uint32_t address, uint32_t bank);
#else
void EEPROM_MassErase(uint32_t bank);
void EEPROM_EraseAllPages(uint32_t bank);
#endif
void EEPROM_UpdateDCache(void);

#endif
