/* The loader framework: what every loader image exports to the host and what the
 * framework expects from the image's device code.
 *
 * The host places the image in RAM, fills theFlashParams (and, for init, the argument
 * block), points the core at one of the entries and lets it run until it halts at
 * FlashBreak; the result comes back in theFlashParams.count. */
#ifndef VEXLO_FLASH_LOADER_H
#define VEXLO_FLASH_LOADER_H

#include <stdint.h>

#define FRAMEWORK_VERSION 200

#define RESULT_OK 0u
#define RESULT_ERROR 1u
#define RESULT_ERASE_DONE 3u

/* Bit 0 of the init flags: the host allows an erase of the whole flash during init. */
#define FLAG_ERASE_ALL 1u

/* Sizes of the argument block. */
#define FLASH_ARGV_ENTRIES 5
#define FLASH_ARGVBUF_SIZE 64

typedef struct
{
    uint32_t base_ptr;
    uint32_t count;
    uint32_t offset_into_block;
    uint32_t buffer;
    uint32_t block_size;
} FlashParamsHolder;

typedef struct
{
    uint32_t start;
    uint32_t length;
} FlashEraseData;

extern FlashParamsHolder theFlashParams;
extern const uint16_t frameworkVersion;

/* Device routines, written per family. */
#if FL_HAS_ARGS
uint32_t FlashInit(void* base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags, int argc,
                   char const* argv[]);
#else
uint32_t FlashInit(void* base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags);
#endif
uint32_t FlashWrite(void* block_start, uint32_t offset_into_block, uint32_t count, char const* buffer);
uint32_t FlashErase(void* block_start, uint32_t block_size);
#if FL_HAS_READ
uint32_t FlashRead(void* block_start, uint32_t offset_into_block, uint32_t count, char* buffer);
#endif
uint32_t FlashChecksum(void const* begin, uint32_t count);
uint32_t FlashSignoff(void);

/* CRC-16/XMODEM, continued from crc over count bytes: start from 0 and the result is the
 * finished CRC (no closing zero bits to feed). Crc16_helper reads the byte table that
 * Crc16_build_table fills; the checksum entry builds it before each scan. */
void Crc16_build_table(void);
uint16_t Crc16_helper(uint8_t const* data, uint32_t count, uint16_t crc);

/* The block checks, two 32-bit lanes over the aligned words that hold the range (the bytes
 * outside it counted as zero), then over the byte count as one more word:
 *   lane A: a = (a ^ word) * prime
 *   lane B: b = (b ^ rotate_right(word * key, 16)) * key   (key odd)
 * FlashChecksum32Entry answers lane A from the fixed start (the 32-bit block checksum: every
 * step a bijection of a for a given word, so a change inside one word always shows).
 * FlashBlockCheckEntry answers both lanes from the host's seeds: a starts at seed A, b at
 * seed B, key = seed B | 1. Lane A alone lets two changed words cancel (the second undoes the
 * first's effect on a). Lane B takes each word only through the secret multiplier, so a change
 * can be undone by a later word only by one who knows the run's key.
 * BlockCheck_words continues the lanes over count bytes at bytes, reading whole aligned words;
 * FlashBlockCheck (device code) runs it over a flash range. */
#define CHECKSUM32_START 0x811C9DC5u
typedef struct
{
    uint32_t a;
    uint32_t b;
    uint32_t key;
} BlockCheck;
void BlockCheck_words(uint8_t const* bytes, uint32_t count, BlockCheck* check);
void FlashBlockCheck(void const* begin, uint32_t count, BlockCheck* check);

/* Word i of a host buffer of count bytes, little-endian; bytes at or past count read as
 * 0xFF (erased), so stale buffer contents past the data are never programmed. */
uint32_t FlashBufferWord(char const* buffer, uint32_t index, uint32_t count);

#if FL_HAS_ARGS
/* True when argument arg (a pointer taken from __argv) lies in __argvbuf and equals option. */
int FlashArgIs(char const* arg, char const* option);
#endif

#endif
