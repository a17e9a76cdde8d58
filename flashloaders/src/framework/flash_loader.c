/* The loader framework: entry stubs, their workers, the parameter and argument blocks,
 * the stop routine and the CRC routines. Every image links this file; FL_HAS_ARGS and
 * FL_HAS_READ say whether the image has the argument block and the read entry. */
#include "flash_loader.h"

/* Placed by the linker script: params, then __argc, __argvbuf and __argv back to back. */
__attribute__((section(".loader_params"), used)) FlashParamsHolder theFlashParams;
__attribute__((section(".loader_buffer_end"), used)) uint8_t FlashBufferEnd[0];
__attribute__((section(".loader_buffer"), used)) uint8_t FlashBufferStart[FL_BUFFER_SIZE];

#if FL_HAS_ARGS
__attribute__((section(".loader_argc"), used)) int __argc;
__attribute__((section(".loader_argvbuf"), used)) char __argvbuf[FLASH_ARGVBUF_SIZE];
__attribute__((section(".loader_argv"), used)) char const* __argv[FLASH_ARGV_ENTRIES];
#endif

__attribute__((section(".loader_const"), used)) const uint16_t frameworkVersion = FRAMEWORK_VERSION;

/* The stop routine: the host patches its first half-word with a breakpoint while a call
 * runs and back to this branch-to-itself when the core is to spin after signoff. */
__attribute__((naked, noreturn, section(".loader_entry.break"))) void FlashBreak(void) { __asm__ volatile("1: b 1b"); }

/* An entry calls its worker and stops. It pushes nothing, so the stack pointer is the same
 * at every entry and at FlashBreak: the host sets it only for init. */
#define FLASH_ENTRY(name)                                                                                              \
    void Fl2##name(void);                                                                                              \
    __attribute__((naked, noreturn, section(".loader_entry." #name))) void name(void)                                  \
    {                                                                                                                  \
        __asm__ volatile("bl Fl2" #name "\n\tbl FlashBreak");                                                          \
    }

FLASH_ENTRY(FlashInitEntry)
FLASH_ENTRY(FlashWriteEntry)
FLASH_ENTRY(FlashEraseWriteEntry)
FLASH_ENTRY(FlashChecksumEntry)
FLASH_ENTRY(FlashChecksum32Entry)
FLASH_ENTRY(FlashBlockCheckEntry)
FLASH_ENTRY(FlashSignoffEntry)
#if FL_HAS_READ
FLASH_ENTRY(FlashReadEntry)
#endif

/* The vector table segment; the host does not use it, a core reset into it would start init. */
extern uint32_t CStackLimit __asm__("CSTACK$$Limit");
__attribute__((section(".loader_vectors"), used)) void* const LoaderVectors[8] = {
    &CStackLimit, FlashInitEntry, FlashBreak, FlashBreak, FlashBreak, FlashBreak, FlashBreak, FlashBreak,
};

void Fl2FlashInitEntry(void)
{
#if FL_HAS_ARGS
    int argc = __argc;
    if (argc < 0) {
        argc = 0;
    }
    if (argc > FLASH_ARGV_ENTRIES) {
        argc = FLASH_ARGV_ENTRIES;
    }
    theFlashParams.count = FlashInit((void*)theFlashParams.base_ptr, theFlashParams.block_size,
                                     theFlashParams.offset_into_block, theFlashParams.count, argc, __argv);
#else
    theFlashParams.count = FlashInit((void*)theFlashParams.base_ptr, theFlashParams.block_size,
                                     theFlashParams.offset_into_block, theFlashParams.count);
#endif
}

void Fl2FlashWriteEntry(void)
{
    theFlashParams.count = FlashWrite((void*)theFlashParams.base_ptr, theFlashParams.offset_into_block,
                                      theFlashParams.count, (char const*)theFlashParams.buffer);
}

#if FL_HAS_READ
void Fl2FlashReadEntry(void)
{
    theFlashParams.count = FlashRead((void*)theFlashParams.base_ptr, theFlashParams.offset_into_block,
                                     theFlashParams.count, (char*)theFlashParams.buffer);
}
#endif

/* block_size 0: erase the list of FlashEraseData at buffer; otherwise erase one block and
 * write into it. */
void Fl2FlashEraseWriteEntry(void)
{
    uint32_t result = RESULT_OK;
    if (theFlashParams.block_size != 0) {
        result = FlashErase((void*)theFlashParams.base_ptr, theFlashParams.block_size);
        if (result == RESULT_OK) {
            result = FlashWrite((void*)theFlashParams.base_ptr, theFlashParams.offset_into_block, theFlashParams.count,
                                (char const*)theFlashParams.buffer);
        }
    } else {
        FlashEraseData const* list = (FlashEraseData const*)theFlashParams.buffer;
        for (uint32_t i = 0; i < theFlashParams.count && result == RESULT_OK; ++i) {
            result = FlashErase((void*)list[i].start, list[i].length);
        }
    }
    theFlashParams.count = result;
}

void Fl2FlashChecksumEntry(void)
{
    Crc16_build_table();
    theFlashParams.count = FlashChecksum((void const*)theFlashParams.base_ptr, theFlashParams.count);
}

/* Both lanes from a and b over the range, then over its byte count as one more word; lane A
 * goes back in count, lane B in offset_into_block. */
static void BlockCheckRange(uint32_t a, uint32_t b)
{
    BlockCheck check = {a, b, b | 1u};
    uint32_t count = theFlashParams.count;
    FlashBlockCheck((void const*)theFlashParams.base_ptr, count, &check);
    BlockCheck_words((uint8_t const*)&count, sizeof count, &check);
    theFlashParams.count = check.a;
    theFlashParams.offset_into_block = check.b;
}

void Fl2FlashChecksum32Entry(void) { BlockCheckRange(CHECKSUM32_START, 0); }

/* The seeds come in offset_into_block (lane A) and buffer (lane B). */
void Fl2FlashBlockCheckEntry(void) { BlockCheckRange(theFlashParams.offset_into_block, theFlashParams.buffer); }

void Fl2FlashSignoffEntry(void) { theFlashParams.count = FlashSignoff(); }

/* The byte table of CRC-16/XMODEM lies in the loader's own RAM outside the code (the linker
 * script places it below the stack, or between code and buffer): the code regions of the
 * high-RAM and low-RAM groups have no 512 bytes to spare. Built at each checksum call, it needs nothing kept
 * from an earlier call. */
__attribute__((section(".loader_crc16_table"), used)) uint16_t crc16_table[256];

#define CRC16_POLY 0x1021u

/* The table is linear in the byte: the entry of i ^ j is the XOR of the entries of i and j, so
 * each power of two's entry (the previous one times x) fills the next half of the table. */
void Crc16_build_table(void)
{
    uint32_t power = CRC16_POLY;
    crc16_table[0] = 0;
    for (uint32_t n = 1; n < 256; n <<= 1) {
        for (uint32_t j = 0; j < n; ++j) {
            crc16_table[n + j] = (uint16_t)(crc16_table[j] ^ power);
        }
        power = ((power << 1) ^ ((power & 0x8000u) != 0 ? CRC16_POLY : 0u)) & 0xFFFFu;
    }
}

/* Bits above 15 of c are left to drift: they never reach the index or the result. */
static inline __attribute__((always_inline)) uint32_t Crc16Byte(uint32_t c, uint32_t byte)
{
    return (c << 8) ^ crc16_table[((c >> 8) ^ byte) & 0xFFu];
}

typedef uint32_t __attribute__((may_alias)) AliasedWord;

/* A word load feeds four bytes. Kept apart from the byte loops so that, on the Armv6-M cores,
 * everything it needs stays in the low registers. */
static __attribute__((noinline)) uint32_t Crc16Words(AliasedWord const* words, AliasedWord const* end, uint32_t c)
{
    while (words != end) {
        uint32_t word = *words++;
        c = Crc16Byte(c, word);
        c = Crc16Byte(c, word >> 8);
        c = Crc16Byte(c, word >> 16);
        c = Crc16Byte(c, word >> 24);
    }
    return c;
}

/* Byte by byte up to a word boundary, then whole words, then the tail. */
uint16_t Crc16_helper(uint8_t const* data, uint32_t count, uint16_t crc)
{
    uint32_t c = crc;
    for (; count != 0 && ((uint32_t)data & 3u) != 0; --count) {
        c = Crc16Byte(c, *data++);
    }
    AliasedWord const* words = (AliasedWord const*)data;
    c = Crc16Words(words, words + count / 4, c);
    data += count & ~3u;
    for (count &= 3u; count != 0; --count) {
        c = Crc16Byte(c, *data++);
    }
    return (uint16_t)c;
}

#define CHECKSUM32_PRIME 0x01000193u

static inline __attribute__((always_inline)) void BlockCheckStep(BlockCheck* check, uint32_t word)
{
    check->a = (check->a ^ word) * CHECKSUM32_PRIME;
    uint32_t keyed = word * check->key;
    check->b = (check->b ^ ((keyed >> 16) | (keyed << 16))) * check->key;
}

/* The first word is masked to the range at its start, the last at its end. */
void BlockCheck_words(uint8_t const* bytes, uint32_t count, BlockCheck* check)
{
    if (count == 0) {
        return;
    }
    uint32_t lead = (uint32_t)bytes & 3u;
    uint32_t const* words = (uint32_t const*)(bytes - lead);
    uint32_t end = lead + count;
    uint32_t last = (end - 1) / 4;
    uint32_t tail = end & 3u;
    uint32_t mask = ~0u << (8 * lead);
    BlockCheck lanes = *check;
    for (uint32_t i = 0; i < last; ++i) {
        BlockCheckStep(&lanes, words[i] & mask);
        mask = ~0u;
    }
    if (tail != 0) {
        mask &= ~(~0u << (8 * tail));
    }
    BlockCheckStep(&lanes, words[last] & mask);
    *check = lanes;
}

uint32_t FlashBufferWord(char const* buffer, uint32_t index, uint32_t count)
{
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4; ++b) {
        uint32_t at = index * 4 + b;
        uint32_t byte = at < count ? (uint8_t)buffer[at] : 0xFFu;
        word |= byte << (8 * b);
    }
    return word;
}

#if FL_HAS_ARGS
int FlashArgIs(char const* arg, char const* option)
{
    char const* end = __argvbuf + FLASH_ARGVBUF_SIZE;
    if (arg < __argvbuf || arg >= end) {
        return 0;
    }
    while (arg < end && *arg == *option) {
        if (*arg == '\0') {
            return 1;
        }
        ++arg;
        ++option;
    }
    return 0;
}
#endif
