/* Device routines of the ten images driving the controller at 0x40018000. */
#include "flash_loader.h"
#include "fl_flash.h"
#include "fl_trim.h"
#if FL_GROUP == FL_GROUP_BOOT_AREA
#include "fl_boot.h"
#endif

/* The bank every call after FlashInit works on. */
__attribute__((section(".loader_flash_bank"), used)) uint8_t flash_bank;
/* Scratch of the checksums and FlashRead: one window of flash words. */
__attribute__((section(".loader_read_buff"), used)) uint32_t read_buff[256];

/* Options and the banks they select. */
#define OPTION_INFO_MEMORY "--info_memory"
#define OPTION_ERASE_ALL "--erase_all"
#if FL_GROUP == FL_GROUP_BOOT_AREA
#define OPTION_INFO_SECOND "--info_memory_boot"
#define OPTION_RESTORE_BOOT "--restore_boot"
#elif FL_ALL_BANKS_CODE
#define OPTION_INFO_SECOND "--info_memory_factory"
#endif

static void FlashInterruptsOff(void) { __asm__ volatile("cpsid i" : : : "memory"); }

static void FlashInterruptsOn(void) { __asm__ volatile("cpsie i" : : : "memory"); }

uint32_t FlashInit(void* base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags, int argc,
                   char const* argv[])
{
    (void)base_of_flash;
    (void)image_size;
    (void)link_address;
    flash_bank = FL_BANK_MAIN;
    FlashInterruptsOff();
    FL_CLOCK_Prepare();

    int info = 0, second = 0, erase_all = 0, restore_boot = 0;
    for (int i = 0; i < argc; ++i) {
        if (FlashArgIs(argv[i], OPTION_INFO_MEMORY)) {
            info = 1;
        } else if (FlashArgIs(argv[i], OPTION_ERASE_ALL)) {
            erase_all = 1;
#ifdef OPTION_INFO_SECOND
        } else if (FlashArgIs(argv[i], OPTION_INFO_SECOND)) {
            second = 1;
#endif
#ifdef OPTION_RESTORE_BOOT
        } else if (FlashArgIs(argv[i], OPTION_RESTORE_BOOT)) {
            restore_boot = 1;
#endif
        }
    }
    uint32_t all_banks = FL_BANK_ALL_UNPROTECTED;
    if (info) {
        flash_bank = FL_INFO_MEMORY_BANK;
    } else if (second) {
        flash_bank = FL_BANK_INFO;
        all_banks = FL_BANK_ALL;
    }
    (void)restore_boot;

    if ((flags & FLAG_ERASE_ALL) == 0) {
        return RESULT_OK;
    }
    if (erase_all) {
        FL_FLASH_EraseAllBanks(all_banks);
    } else {
        FL_FLASH_EraseAllPages(flash_bank);
    }
#if FL_GROUP == FL_GROUP_BOOT_AREA
    if (restore_boot && !FL_BOOT_Check()) {
        FL_BOOT_Restore();
        return FL_BOOT_Check() ? RESULT_ERASE_DONE : RESULT_ERROR;
    }
#endif
    return RESULT_ERASE_DONE;
}

uint32_t FlashWrite(void* block_start, uint32_t offset_into_block, uint32_t count, char const* buffer)
{
    uint32_t address = (uint32_t)block_start + offset_into_block;
    uint32_t i = 0;
    /* Main flash takes the buffer's whole words straight from it; the information banks, an
     * unaligned buffer and a last partial word (padded with erased bytes) go word by word. */
    if (flash_bank == FL_BANK_MAIN && ((uintptr_t)buffer & 3u) == 0 && count >= 4) {
        i = count & ~3u;
        FL_FLASH_ProgramMain(address, (uint32_t const*)(void const*)buffer, i / 4);
    }
    for (; i < count; i += 4) {
        FL_FLASH_ProgramWord(address + i, flash_bank, FlashBufferWord(buffer, i / 4, count));
    }
    return RESULT_OK;
}

uint32_t FlashErase(void* block_start, uint32_t block_size)
{
    (void)block_size;
    FL_FLASH_ErasePage((uint32_t)block_start, flash_bank);
    return RESULT_OK;
}

/* Reads the next window of [address, address + count) into read_buff from whole, aligned
 * words; the range's bytes start at *lead there. Answers how many of them it holds. */
static uint32_t FlashFetch(uint32_t address, uint32_t count, uint32_t* lead)
{
    *lead = address & 3u;
    uint32_t bytes = count + *lead;
    if (bytes > sizeof read_buff) {
        bytes = sizeof read_buff;
    }
    FL_FLASH_ReadArray(address - *lead, read_buff, bytes, flash_bank);
    return bytes - *lead;
}

/* What FlashRead, FlashChecksum and FlashBlockCheck do with each window of flash bytes. */
typedef struct FlashScan FlashScan;
struct FlashScan
{
    void (*take)(FlashScan* scan, uint8_t const* bytes, uint32_t count);
    char* buffer;
    uint32_t crc;
    BlockCheck* check;
};

static void FlashScanRange(uint32_t address, uint32_t count, FlashScan* scan)
{
    FL_FLASH_UpdateDCache();
    while (count != 0) {
        uint32_t lead;
        uint32_t got = FlashFetch(address, count, &lead);
        scan->take(scan, (uint8_t const*)read_buff + lead, got);
        address += got;
        count -= got;
    }
}

/* The checksums' scan: main flash is mapped on the bus, so it is read there directly rather
 * than window by window through the controller; other banks go the controller's way. */
static void FlashScanBank(uint8_t const* begin, uint32_t count, FlashScan* scan)
{
    if (flash_bank == FL_BANK_MAIN) {
        FL_FLASH_UpdateDCache();
        scan->take(scan, begin, count);
    } else {
        FlashScanRange((uint32_t)begin, count, scan);
    }
}

static void FlashTakeCopy(FlashScan* scan, uint8_t const* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        scan->buffer[i] = (char)bytes[i];
    }
    scan->buffer += count;
}

static void FlashTakeCrc16(FlashScan* scan, uint8_t const* bytes, uint32_t count)
{
    scan->crc = Crc16_helper(bytes, count, (uint16_t)scan->crc);
}

static void FlashTakeBlockCheck(FlashScan* scan, uint8_t const* bytes, uint32_t count)
{
    BlockCheck_words(bytes, count, scan->check);
}

uint32_t FlashRead(void* block_start, uint32_t offset_into_block, uint32_t count, char* buffer)
{
    FlashScan scan = {FlashTakeCopy, buffer, 0, 0};
    FlashScanRange((uint32_t)block_start + offset_into_block, count, &scan);
    return RESULT_OK;
}

uint32_t FlashChecksum(void const* begin, uint32_t count)
{
    FlashScan scan = {FlashTakeCrc16, 0, 0, 0};
    FlashScanBank((uint8_t const*)begin, count, &scan);
    return scan.crc;
}

void FlashBlockCheck(void const* begin, uint32_t count, BlockCheck* check)
{
    FlashScan scan = {FlashTakeBlockCheck, 0, 0, check};
    FlashScanBank((uint8_t const*)begin, count, &scan);
}

uint32_t FlashSignoff(void)
{
    FL_FLASH_UpdateDCache();
    FL_CLOCK_Release();
    FlashInterruptsOn();
    return RESULT_OK;
}
