/* Flash access layer of the ten controller-driven images: which memory a bank code means,
 * which information words are never touched, and what erasing everything means. */
#include "fl_flash.h"
#include "bkp.h"
#include "eeprom.h"

/* Boot-area group: 32 KB blocks; an information address with bits 16:15 both 0 is in
 * block 0, which holds the boot area; each block has four 512-byte information pages. */
#define BOOT_BLOCK_SIZE 0x8000u
#define BOOT_BLOCK_BITS 0x18000u
#define BOOT_INFO_PAGE_SIZE 512u
#define BOOT_INFO_PAGES 4u
#define SECTOR_BITS 0x0Cu

/* Bank code as the read path of the controller knows it. */
static uint32_t FL_FLASH_ReadBank(uint32_t bank)
{
#if FL_GROUP == FL_GROUP_BOOT_AREA
    /* Protection concerns erasing and programming only; reads under the protected code see the
       whole information block, boot area included. */
    if (bank == FL_BANK_INFO_NO_BOOT) {
        return FL_BANK_INFO;
    }
#elif FL_BANK3
    if (bank == FL_BANK_INFO_NO_SECTOR0) {
        return FL_BANK_INFO;
    }
#endif
    return bank;
}

/* Bank 0 is read straight from the bus where allowed, else through the controller. */
static int FL_FLASH_DirectRead(uint32_t bank)
{
#if FL_DIRECT_READ_NEEDS_POR_FLAG
    /* While the flag is clear, main flash too is read through the controller. */
    return bank == FL_BANK_MAIN && BKP_FlagPORstatus();
#else
    return bank == FL_BANK_MAIN;
#endif
}

#if FL_GROUP == FL_GROUP_BOOT_AREA
uint32_t FL_FLASH_ReadWord(uint32_t address, uint32_t bank)
{
    bank = FL_FLASH_ReadBank(bank);
    if (FL_FLASH_DirectRead(bank)) {
        return *(volatile uint32_t const*)address;
    }
    return EEPROM_ReadWord(address, bank);
}
#endif

/* `count` is in bytes, but whole words are stored: a count of 6 reads offsets 0 and 4 and fills 8
   bytes, so the destination needs room for the count rounded up to 4. */
void FL_FLASH_ReadArray(uint32_t address, uint32_t* destination, uint32_t count, uint32_t bank)
{
    bank = FL_FLASH_ReadBank(bank);
    int direct = FL_FLASH_DirectRead(bank);
    for (uint32_t offset = 0; offset < count; offset += 4) {
        destination[offset / 4] =
            direct ? *(volatile uint32_t const*)(address + offset) : EEPROM_ReadWord(address + offset, bank);
    }
}

void FL_FLASH_ErasePage(uint32_t address, uint32_t bank)
{
#if FL_GROUP == FL_GROUP_BOOT_AREA
    if (bank == FL_BANK_INFO_NO_BOOT) {
        /* Block 0 is skipped silently and the caller sees no error: 0x0600 masks to 0 and returns,
           while 0x8000 masks to 0x8000 and is erased. */
        if ((address & BOOT_BLOCK_BITS) == 0) {
            return;
        }
        bank = FL_BANK_INFO;
    }
#endif
    /* Under a bank code that protects sector 0, the driver itself starts the page erase at sector
       1, so the code goes through unchanged. */
    EEPROM_ErasePage(address, bank);
}

void FL_FLASH_ProgramWord(uint32_t address, uint32_t bank, uint32_t word)
{
#if FL_GROUP == FL_GROUP_BOOT_AREA
    if (bank == FL_BANK_INFO_NO_BOOT) {
        if ((address & BOOT_BLOCK_BITS) == 0) {
            return;
        }
        bank = FL_BANK_INFO;
    }
#elif FL_BANK3
    if (bank == FL_BANK_INFO_NO_SECTOR0) {
        /* Address bits 3:2 choose the sector, so every fourth word (0x0, 0x10, 0x20) is dropped
           and the three between are programmed. */
        if ((address & SECTOR_BITS) == 0) {
            return;
        }
        bank = FL_BANK_INFO;
    }
#elif FL_PROGRAM_SKIP_SECTOR0
    if (bank == FL_BANK_INFO && (address & SECTOR_BITS) == 0) {
        return;
    }
#endif
    EEPROM_ProgramWord(address, bank, word);
}

#if FL_GROUP == FL_GROUP_BOOT_AREA

/* `last` is inclusive. Main flash goes by whole blocks; information memory goes page by page, for
   block 1 at 0x8000, 0x8200, 0x8400 and 0x8600. */
void FL_FLASH_EraseBlocks(uint32_t first, uint32_t last, uint32_t bank)
{
    /* With `last` also 0 the loop then has nothing to do, and the boot area stays. */
    if (bank == FL_BANK_INFO_NO_BOOT && first == 0) {
        first = 1;
    }
    for (uint32_t k = first; k <= last; ++k) {
        uint32_t block = k * BOOT_BLOCK_SIZE;
        if (bank == FL_BANK_MAIN) {
            EEPROM_EraseBlock(block, EEPROM_BANK_MAIN);
            continue;
        }
        for (uint32_t page = 0; page < BOOT_INFO_PAGES; ++page) {
            EEPROM_ErasePage(block + page * BOOT_INFO_PAGE_SIZE, EEPROM_BANK_INFO);
        }
    }
}

/* Erases the information memory together with main flash, block 0's boot area included when
   `first` is 0; FlashInit can write it back afterwards on request. */
void FL_FLASH_EraseBlocksAllBanks(uint32_t first, uint32_t last)
{
    for (uint32_t k = first; k <= last; ++k) {
        EEPROM_EraseBlock(k * BOOT_BLOCK_SIZE, EEPROM_BANK_ALL);
    }
}

void FL_FLASH_EraseAllPages(uint32_t bank) { FL_FLASH_EraseBlocks(0, FL_BOOT_LAST_BLOCK, bank); }

void FL_FLASH_EraseAllBanks(uint32_t code)
{
    if (code == FL_BANK_ALL) {
        FL_FLASH_EraseBlocksAllBanks(0, FL_BOOT_LAST_BLOCK);
    } else {
        FL_FLASH_EraseBlocks(0, FL_BOOT_LAST_BLOCK, FL_BANK_MAIN);
        /* Starting at block 1 keeps the boot area under every code but FL_BANK_ALL. */
        FL_FLASH_EraseBlocks(1, FL_BOOT_LAST_BLOCK, FL_BANK_INFO);
    }
}

#else

void FL_FLASH_EraseAllPages(uint32_t bank)
{
    /* Main flash is erased whole; any other bank loses just the one page FL_ERASE_ALL_PAGES_INFO. */
    if (bank == FL_BANK_MAIN) {
        EEPROM_EraseAllPages(EEPROM_BANK_MAIN);
    } else {
#if FL_ERASE_ALL_PAGES_PASS_BANK
        /* Keeps the caller's code, so a bank with a protected sector 0 keeps that sector here too. */
        EEPROM_ErasePage(FL_ERASE_ALL_PAGES_INFO, bank);
#else
        EEPROM_ErasePage(FL_ERASE_ALL_PAGES_INFO, EEPROM_BANK_INFO);
#endif
    }
}

void FL_FLASH_EraseAllBanks(uint32_t code)
{
#if FL_ALL_BANKS_CODE
    if (code == FL_BANK_ALL_UNPROTECTED) {
        EEPROM_EraseAllPages(EEPROM_BANK_MAIN);
        /* A mass erase has no sector protection, so the information page is erased separately,
           under the code that spares sector 0. */
        EEPROM_ErasePage(FL_FLASH_BASE, EEPROM_BANK_INFO_NO_SECTOR0);
        return;
    }
#endif
    (void)code;
    EEPROM_EraseAllPages(EEPROM_BANK_ALL);
}

#endif

void FL_FLASH_UpdateDCache(void) { EEPROM_UpdateDCache(); }
