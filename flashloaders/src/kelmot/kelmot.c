/* Device routines of FlashKelmot: a controller written in 16-byte rows, every word guarded
 * by an 8-bit check value kept in a check area, pulses timed with SysTick. */
#include "flash_loader.h"
#include "family_data.h"

#define KFLASH_REG(offset) (*(volatile uint32_t*)(FAMILY_KELMOT_FLASH_BASE + (offset)))
#define KFLASH_KEY KFLASH_REG(FAMILY_KELMOT_FLASH_KEY)
#define KFLASH_CONTROL KFLASH_REG(FAMILY_KELMOT_FLASH_CTRL)
#define KFLASH_ADDRESS KFLASH_REG(FAMILY_KELMOT_FLASH_ADR)
/* Data register of row word i: word 0 at DATA0 down to word 3 at DATA3. */
#define KFLASH_DATA(i) KFLASH_REG(FAMILY_KELMOT_FLASH_DATA0 - 4 * (i))
#define KFLASH_CHECK0 KFLASH_REG(FAMILY_KELMOT_FLASH_CHECK0)
#define KFLASH_CHECK1 KFLASH_REG(FAMILY_KELMOT_FLASH_CHECK1)
/* Signoff clears the address, data and check registers. */
#define KFLASH_WORKING_FIRST FAMILY_KELMOT_FLASH_ADR
#define KFLASH_WORKING_LAST FAMILY_KELMOT_FLASH_CHECK1

#define CTL_START_A (1u << 4)
#define CTL_START_B (1u << 8)
#define CTL_CLEAR_LOW (0x3Fu << 9)
#define CTL_ROW (1u << 15)
#define CTL_STROBE (1u << 16)
#define CTL_ERASE (1u << 17)
#define CTL_PROGRAM (1u << 19)
#define CTL_STORE (1u << 20)
#define CTL_CLEAR_HIGH (0xFu << 17)
#define CTL_END (1u << 21)
#define CTL_DATA_AREA (0xFu << 26)
#define CTL_CHECK_AREA (3u << 30)

#define ROW_BYTES 16u
#define UNIT_BYTES 32u
#define UNIT_ROW_BIT 0x10u
#define ERASE_SECOND_ARRAY 0x4000u

/* Peripheral unlock at init: the port and clock key registers of the family. */
#define KELMOT_CLOCK_KEY 0x40000000u
#define KELMOT_CLOCK_ENABLE_0 0x4000000Cu
#define KELMOT_CLOCK_ENABLE_1 0x40000010u
#define KELMOT_PORT_KEY 0x400010F0u
#define KELMOT_PORT_CONFIG_0 0x40001100u
#define KELMOT_PORT_CONFIG_1 0x40001110u
#define KELMOT_PORT_CONFIG_2 0x40001120u
#define KELMOT_PORT_CONFIG_CLEAR ((1u << 10) | (1u << 9))
#define KELMOT_PORT_LOCK 0x42u

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CSR_ENABLE_CORE_CLOCK 5u
#define SYST_CSR_COUNTFLAG (1u << 16)

#define REG32(address) (*(volatile uint32_t*)(address))

static const uint32_t EccAddress[8] = {0x91C86432u, 0xA1D06834u, 0xC1E07038u, 0x9E4FA7D3u,
                                       0xA251A854u, 0xC261B058u, 0xC4623198u, 0xA4522994u};
static const uint32_t EccData[8] = {0x198C4623u, 0x1A0D8643u, 0x1C0E0783u, 0xE9F47A3Du,
                                    0x2A158A45u, 0x2C160B85u, 0x4C261389u, 0x4A259249u};

/* The check value is linear in the address and the data bits: the XOR of the columns of
 * their set bits. EccColumns spreads bit k of every byte of v over the whole byte, all four
 * bytes at once, and keeps the columns there, unfolded; EccFold XORs the four bytes. */
static uint32_t EccColumns(uint32_t v, uint32_t const columns[8])
{
    uint32_t acc = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        acc ^= (((v >> k) & 0x01010101u) * 0xFFu) & columns[k];
    }
    return acc;
}

static uint32_t EccFold(uint32_t acc)
{
    acc ^= acc >> 16;
    return (acc ^ (acc >> 8)) & 0xFFu;
}

uint32_t ecc(uint32_t address, uint32_t data)
{
    return EccFold(EccColumns(address, EccAddress) ^ EccColumns(data, EccData));
}

/* The address part of word i of a 32-byte unit: its bits 4:2 hold i, whose columns are byte 0
 * of A(2), A(3) and A(4); a unit's address has those bits clear, so the words' address parts
 * are the unit's XOR these. */
static const uint8_t EccWordInUnit[8] = {0x00, 0x38,        0xD3,        0x38 ^ 0xD3,
                                         0x54, 0x38 ^ 0x54, 0xD3 ^ 0x54, 0x38 ^ 0xD3 ^ 0x54};

/* The write call's table of the data part: for every byte value, the XOR of byte 0 of the
 * columns of its set bits, doubled to 16 bits. In every constant byte j is byte 0 rotated left
 * by j, so byte j of a word takes its entry rotated so, which a shift of the doubled entry
 * gives. It lives in the checksum entry's table area, which that entry fills afresh at each
 * call. */
extern uint16_t crc16_table[256];
#define ECC_DATA_TABLE crc16_table

static void EccBuildDataTable(void)
{
    ECC_DATA_TABLE[0] = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
        uint32_t column = (EccData[bit] & 0xFFu) * 0x0101u;
        for (uint32_t n = 0; n < (1u << bit); ++n) {
            ECC_DATA_TABLE[(1u << bit) + n] = (uint16_t)(ECC_DATA_TABLE[n] ^ column);
        }
    }
}

/* The data part of a check value, four table look-ups. */
static uint32_t EccDataPart(uint32_t data)
{
    uint16_t const* table = ECC_DATA_TABLE;
    uint32_t acc = (uint32_t)table[data & 0xFFu] << 8 ^ (uint32_t)table[(data >> 8) & 0xFFu] << 9 ^
                   (uint32_t)table[(data >> 16) & 0xFFu] << 10 ^ (uint32_t)table[data >> 24] << 11;
    return (acc >> 16) & 0xFFu;
}

/* The host's buffer for one write call: its words straight from it where they lie whole
 * inside count, the others padded with erased bytes. */
typedef struct
{
    char const* bytes;
    uint32_t count;
    uint32_t whole; /* words that can be read straight: none when the buffer is not aligned */
} WriteBuffer;

static inline __attribute__((always_inline)) uint32_t BufferWord(WriteBuffer const* b, uint32_t index)
{
    if (index < b->whole) {
        return ((uint32_t const*)(void const*)b->bytes)[index];
    }
    return FlashBufferWord(b->bytes, index, b->count);
}

/* One-shot wait: the counter takes the reload value on its first tick after the enable, and
 * the cleared reload register stops it at the following wrap. */
void ProgramDelay(uint32_t n)
{
    SYST_RVR = n * 8;
    SYST_CSR = SYST_CSR_ENABLE_CORE_CLOCK;
    SYST_RVR = 0;
    while ((SYST_CSR & SYST_CSR_COUNTFLAG) == 0) {
    }
    SYST_CSR = 0;
}

static inline __attribute__((always_inline)) void ControlSet(uint32_t bits) { KFLASH_CONTROL |= bits; }

static inline __attribute__((always_inline)) void ControlClear(uint32_t bits) { KFLASH_CONTROL &= ~bits; }

static void Prologue(void)
{
    ControlSet(CTL_START_A);
    ControlSet(CTL_START_B);
    ControlClear(CTL_CLEAR_LOW);
    ControlClear(CTL_CLEAR_HIGH);
    KFLASH_CONTROL = KFLASH_CONTROL;
    ControlSet(CTL_DATA_AREA);
}

static void Epilogue(void)
{
    ControlClear(CTL_CHECK_AREA);
    ControlClear(CTL_END);
    ControlClear(CTL_START_B);
    ControlClear(CTL_START_A);
}

static void ProgramPulse(void)
{
    ControlSet(CTL_ROW);
    ControlSet(CTL_PROGRAM);
    ProgramDelay(5);
    ControlSet(CTL_STORE);
    ProgramDelay(10);
    ControlSet(CTL_STROBE);
    ProgramDelay(20);
    ControlClear(CTL_STROBE);
    ControlClear(CTL_PROGRAM);
    ProgramDelay(5);
    ControlClear(CTL_STORE);
    ControlClear(CTL_ROW);
    ProgramDelay(10);
}

static void ErasePulse(void)
{
    ControlSet(CTL_ROW);
    ControlSet(CTL_ERASE);
    ProgramDelay(5);
    ControlSet(CTL_STORE);
    ProgramDelay(40000);
    ControlClear(CTL_ERASE);
    ProgramDelay(5);
    ControlClear(CTL_STORE);
    ControlClear(CTL_ROW);
    ProgramDelay(10);
}

uint32_t FlashInit(void* base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags)
{
    (void)base_of_flash;
    (void)image_size;
    (void)link_address;
    (void)flags;
    REG32(KELMOT_CLOCK_KEY) = FAMILY_KELMOT_UNLOCK_KEY;
    REG32(KELMOT_CLOCK_ENABLE_0) = 0xFFFFFFFFu;
    REG32(KELMOT_CLOCK_ENABLE_1) = 0xFFFFFFFFu;
    REG32(KELMOT_PORT_KEY) = FAMILY_KELMOT_UNLOCK_KEY;
    uint32_t config = REG32(KELMOT_PORT_CONFIG_0) & ~KELMOT_PORT_CONFIG_CLEAR;
    REG32(KELMOT_PORT_CONFIG_0) = config;
    REG32(KELMOT_PORT_CONFIG_1) = config;
    REG32(KELMOT_PORT_CONFIG_2) = config;
    REG32(KELMOT_PORT_KEY) = KELMOT_PORT_LOCK;
    KFLASH_KEY = FAMILY_KELMOT_UNLOCK_KEY;
    return RESULT_OK;
}

/* Whole 32-byte units are written; words past count are written erased (0xFF), so stale
 * buffer contents never reach the flash. */
uint32_t FlashWrite(void* block_start, uint32_t offset_into_block, uint32_t count, char const* buffer)
{
    uint32_t address = (uint32_t)block_start + offset_into_block;
    uint32_t rows = ((count + UNIT_BYTES - 1) & ~(UNIT_BYTES - 1)) / ROW_BYTES;
    WriteBuffer data = {buffer, count, ((uintptr_t)buffer & 3u) == 0 ? count / 4 : 0};
    EccBuildDataTable();
    for (uint32_t row = 0; row < rows; ++row, address += ROW_BYTES) {
        uint32_t first = row * (ROW_BYTES / 4);
        Prologue();
        for (uint32_t i = 0; i < 4; ++i) {
            KFLASH_DATA(i) = BufferWord(&data, first + i);
        }
        KFLASH_ADDRESS = address >> 4;
        ProgramPulse();
        ControlClear(CTL_DATA_AREA);
        if ((address & UNIT_ROW_BIT) == 0) {
            uint32_t unit = EccFold(EccColumns(address & ~(UNIT_BYTES - 1), EccAddress));
            uint32_t check[2] = {0, 0};
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t value = unit ^ EccWordInUnit[i] ^ EccDataPart(BufferWord(&data, first + i));
                check[i / 4] |= value << (8 * (i % 4));
            }
            ControlSet(CTL_CHECK_AREA);
            KFLASH_ADDRESS = address >> 5;
            KFLASH_CHECK0 = check[0];
            KFLASH_CHECK1 = check[1];
            ProgramPulse();
            Epilogue();
        }
    }
    Epilogue();
    return RESULT_OK;
}

uint32_t FlashErase(void* block_start, uint32_t block_size)
{
    uint32_t address = (uint32_t)block_start;
    (void)block_size;
    Prologue();
    KFLASH_ADDRESS = address >> 4;
    ErasePulse();
    ControlClear(CTL_DATA_AREA);
    ControlSet(CTL_DATA_AREA);
    KFLASH_ADDRESS = (address + ERASE_SECOND_ARRAY) >> 4;
    ErasePulse();
    ControlClear(CTL_DATA_AREA);
    ControlSet(CTL_CHECK_AREA);
    KFLASH_ADDRESS = address >> 5;
    ErasePulse();
    Epilogue();
    return RESULT_OK;
}

uint32_t FlashChecksum(void const* begin, uint32_t count) { return Crc16_helper((uint8_t const*)begin, count, 0); }

/* The data words as mapped on the bus; the check area is not part of the range. */
void FlashBlockCheck(void const* begin, uint32_t count, BlockCheck* check)
{
    BlockCheck_words((uint8_t const*)begin, count, check);
}

uint32_t FlashSignoff(void)
{
    for (uint32_t offset = KFLASH_WORKING_FIRST; offset <= KFLASH_WORKING_LAST; offset += 4) {
        KFLASH_REG(offset) = 0;
    }
    KFLASH_KEY = 0;
    return RESULT_OK;
}
