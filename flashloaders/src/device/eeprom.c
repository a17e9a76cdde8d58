/* Flash controller driver. The controller runs no cycle by itself: the driver switches the
 * array's lines in order and waits the prescribed times with a calibrated busy loop, so
 * interrupts must stay off while it runs. */
#include "eeprom.h"
#include "family_data.h"

/* The registers through one base the compiler cannot fold into each address, so that a routine
 * loads the base once and reaches every register by its offset (a literal per register costs
 * room the images do not have). */
static inline volatile uint32_t* EEPROM_Base(void)
{
    volatile uint32_t* base = (volatile uint32_t*)FAMILY_EEPROM_BASE;
    __asm__("" : "+l"(base));
    return base;
}
#define EEPROM_REG(offset) (EEPROM_Base()[(offset) / 4])
#define EEPROM_COMMAND EEPROM_REG(FAMILY_EEPROM_CMD)
#define EEPROM_ADDRESS EEPROM_REG(FAMILY_EEPROM_ADR)
#define EEPROM_DATA_IN EEPROM_REG(FAMILY_EEPROM_DI)
#define EEPROM_DATA_OUT EEPROM_REG(FAMILY_EEPROM_DO)
#define EEPROM_KEY EEPROM_REG(FAMILY_EEPROM_KEY)
#define EEPROM_STATUS EEPROM_REG(FAMILY_EEPROM_CTRL)

#define CMD_ON FAMILY_EEPROM_CMD_ON
#define CMD_ROW FAMILY_EEPROM_CMD_ROW
#define CMD_COLUMN FAMILY_EEPROM_CMD_COLUMN
#define CMD_SENSE FAMILY_EEPROM_CMD_SENSE
#define CMD_INFO FAMILY_EEPROM_CMD_INFO
#define CMD_ERASE FAMILY_EEPROM_CMD_ERASE
#define CMD_MASS FAMILY_EEPROM_CMD_MASS
#define CMD_PROGRAM FAMILY_EEPROM_CMD_PROGRAM
#define CMD_STORE FAMILY_EEPROM_CMD_STORE

#define SECTOR_BITS 0x0Cu
#define SECTOR_SHIFT 2
#define SECTOR_COUNT 4u
/* Factory trim words: offsets 0xF80..0xFFC of sector 0 of the information page. */
#define TRIM_WORDS_MASK 0xFFCu
#define TRIM_WORDS_FIRST 0xF80u

/* Busy loop of exactly n iterations of one decrement and one branch (n 0 returns at once);
 * the counter stays in a register so every iteration takes the same time. */
__attribute__((noinline)) static void EEPROM_Delay(uint32_t n)
{
    if (n != 0) {
        __asm__ volatile("1: subs %0, %0, #1\n\tbne 1b" : "+l"(n) : : "cc");
    }
}

/* A wait of t microseconds at this image's delay factor K (iterations per µs × 1024). */
#define EEPROM_LOOPS(t) (((uint32_t)(t)*EEPROM_DELAY_K) >> 10)
#define EEPROM_WAIT(t) EEPROM_Delay(EEPROM_LOOPS(t))

/* Common frame: unlock, keep the wait states, end with the controller off and locked. */
static uint32_t EEPROM_Open(void)
{
    EEPROM_KEY = FAMILY_EEPROM_UNLOCK_KEY;
    return EEPROM_COMMAND & FAMILY_EEPROM_CMD_WAITS;
}

static void EEPROM_Close(uint32_t waits)
{
    EEPROM_COMMAND = waits;
    EEPROM_KEY = 0;
}

/* Information select for reads, programs and page erases. */
static uint32_t EEPROM_InfoSelect(uint32_t bank)
{
#if EEPROM_SECTOR0_SKIP_BANK == EEPROM_BANK_INFO_NO_SECTOR0
    if (bank == EEPROM_BANK_INFO_NO_SECTOR0) {
        return CMD_INFO;
    }
#endif
    return bank == EEPROM_BANK_INFO ? CMD_INFO : 0;
}

uint32_t EEPROM_ReadWord(uint32_t address, uint32_t bank)
{
    uint32_t waits = EEPROM_Open();
    uint32_t command = waits | CMD_ON | EEPROM_InfoSelect(bank);
    EEPROM_COMMAND = command;
    EEPROM_ADDRESS = address;
    EEPROM_COMMAND = command | CMD_ROW | CMD_COLUMN | CMD_SENSE;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word = EEPROM_DATA_OUT;
    }
    EEPROM_Close(waits);
    return word;
}

/* One wait of the word loop: the counter is set, then exactly the busy loop of EEPROM_Delay. */
#define EEPROM_LOOP_WAIT(label, loops)                                                                                 \
    "movs %[t], %[" loops "]\n" label ": subs %[t], %[t], #1\n"                                                        \
    "bne " label "b\n"

/* One word of the run: the next buffer word off the stack pointer, address and data in, the
 * program steps with their waits, the next address. */
/* clang-format off */
#define EEPROM_WORD_STEPS                                                                                              \
    "pop {%[t]}\n"                                                                                                     \
    "str %[a], [%[c], %[adr]]\n"                                                                                       \
    "str %[t], [%[c], %[di]]\n"                                                                                        \
    "str %[rp], [%[c]]\n"                                                                                              \
    EEPROM_LOOP_WAIT("1", "w7")                                                                                        \
    "str %[st], [%[c]]\n"                                                                                              \
    EEPROM_LOOP_WAIT("2", "w13")                                                                                       \
    "str %[col], [%[c]]\n"                                                                                             \
    EEPROM_LOOP_WAIT("3", "w25")                                                                                       \
    "str %[st], [%[c]]\n"                                                                                              \
    "str %[rs], [%[c]]\n"                                                                                              \
    EEPROM_LOOP_WAIT("4", "w7")                                                                                        \
    "str %[off], [%[c]]\n"                                                                                             \
    EEPROM_LOOP_WAIT("5", "w2")                                                                                        \
    "adds %[a], %[a], #4\n"
/* clang-format on */

/* Images on the slowest cores take two words per turn of the loop, so that its compare and
 * branch come once per two words; an odd count enters at the second. */
#if EEPROM_WORDS_PER_TURN == 2
#define EEPROM_WORD_TURN                                                                                               \
    "mov %[t], %[end]\n"                                                                                               \
    "subs %[t], %[t], %[a]\n"                                                                                          \
    "lsls %[t], %[t], #29\n"                                                                                           \
    "bmi 6f\n"                                                                                                         \
    "0: " EEPROM_WORD_STEPS "6: " EEPROM_WORD_STEPS
#else
#define EEPROM_WORD_TURN "0: " EEPROM_WORD_STEPS
#endif

/* Every wait of a word program is a loop of at least one iteration (a loop set to 0 would run
 * 2^32 times) that the counter's 8-bit set-up reaches. */
_Static_assert(EEPROM_LOOPS(2) > 0 && EEPROM_LOOPS(25) < 256, "program waits out of the loop's range");

void EEPROM_ProgramWords(uint32_t address, uint32_t bank, uint32_t const* words, uint32_t count)
{
    uint32_t waits = EEPROM_Open();
    uint32_t idle = waits | CMD_ON | EEPROM_InfoSelect(bank);
    EEPROM_COMMAND = idle;
    /* Each value below is then one OR on idle, not rebuilt from the constants. */
    __asm__("" : "+l"(idle));
    /* Every register takes part: the command values stay in them for the whole run and the
     * stack pointer walks the buffer (interrupts are off; it is back before the run returns),
     * so a word costs its data load, its address and data writes, the six command writes, the
     * counters of its waits and the next address. */
    register uint32_t row_program __asm__("r4") = idle | CMD_ROW | CMD_PROGRAM;
    register uint32_t stored __asm__("r5") = row_program | CMD_STORE;
    register uint32_t column __asm__("r6") = stored | CMD_COLUMN;
    register uint32_t row_store __asm__("r7") = idle | CMD_ROW | CMD_STORE;
    register uint32_t end __asm__("r8") = address + 4 * count;
    volatile uint32_t* controller = EEPROM_Base();
    /* clang-format off */
    __asm__ volatile("mov r9, sp\n"
                     "mov sp, %[t]\n"
                     EEPROM_WORD_TURN
                     "cmp %[a], %[end]\n"
                     "bne 0b\n"
                     "mov sp, r9\n"
                     : [a] "+l"(address), [t] "+l"(words)
                     : [c] "l"(controller), [rp] "l"(row_program), [st] "l"(stored), [col] "l"(column),
                       [rs] "l"(row_store), [off] "l"(idle), [end] "r"(end),
                       [w7] "i"(EEPROM_LOOPS(7)), [w13] "i"(EEPROM_LOOPS(13)), [w25] "i"(EEPROM_LOOPS(25)),
                       [w2] "i"(EEPROM_LOOPS(2)), [adr] "i"(FAMILY_EEPROM_ADR), [di] "i"(FAMILY_EEPROM_DI)
                     : "r9", "cc", "memory");
    /* clang-format on */
    EEPROM_Close(waits);
}

void EEPROM_ProgramWord(uint32_t address, uint32_t bank, uint32_t word)
{
#if EEPROM_PROTECT_TRIM_WORDS
    if (bank == EEPROM_BANK_INFO && (address & SECTOR_BITS) == 0 && (address & TRIM_WORDS_MASK) >= TRIM_WORDS_FIRST) {
        return;
    }
#endif
    EEPROM_ProgramWords(address, bank, &word, 1);
}

/* The erase steps on the address already set: row and erase lines (with mass for block and
 * mass erases), the store phase, erase off, then everything off. Waits in loop iterations. */
static void EEPROM_ErasePulse(uint32_t command, uint32_t mass, uint32_t first_wait, uint32_t erase_off_wait)
{
    uint32_t step = command | CMD_ROW | CMD_ERASE | mass;
    EEPROM_COMMAND = step;
    EEPROM_Delay(first_wait);
    step |= CMD_STORE;
    EEPROM_COMMAND = step;
    EEPROM_WAIT(25000);
    step &= ~CMD_ERASE;
    EEPROM_COMMAND = step;
    EEPROM_Delay(erase_off_wait);
    EEPROM_COMMAND = command;
    EEPROM_WAIT(2);
}

#if EEPROM_GENERATION == 1

void EEPROM_ErasePage(uint32_t address, uint32_t bank)
{
    uint32_t waits = EEPROM_Open();
    uint32_t command = waits | CMD_ON | EEPROM_InfoSelect(bank);
    EEPROM_COMMAND = command;
    EEPROM_ADDRESS = address;
    EEPROM_DATA_IN = 0;
    EEPROM_ErasePulse(command, 0, EEPROM_LOOPS(13), EEPROM_LOOPS(7));
    EEPROM_Close(waits);
    EEPROM_WAIT(5000);
}

void EEPROM_EraseBlock(uint32_t address, uint32_t bank)
{
    uint32_t waits = EEPROM_Open();
    uint32_t command = waits | CMD_ON | (bank == EEPROM_BANK_ALL ? CMD_INFO : 0);
    EEPROM_COMMAND = command;
    EEPROM_ADDRESS = address;
    EEPROM_DATA_IN = 0;
    EEPROM_ErasePulse(command, CMD_MASS, EEPROM_LOOPS(13), EEPROM_LOOPS(125));
    EEPROM_Close(waits);
    EEPROM_WAIT(5000);
}

#else

/* First sector a page erase touches: the images with a protected sector 0 start at 1 for
 * the bank that protects it. */
static uint32_t EEPROM_FirstSector(uint32_t bank)
{
#if EEPROM_SECTOR0_SKIP_BANK
    if (bank == EEPROM_SECTOR0_SKIP_BANK) {
        return 1;
    }
#endif
    (void)bank;
    return 0;
}

/* The erase steps once per sector from first on, at address with its sector bits replaced:
 * the page erase (mass 0) and the mass erase share them. */
static void EEPROM_EraseSectors(uint32_t address, uint32_t first, uint32_t info, uint32_t mass, uint32_t erase_off_wait)
{
    uint32_t waits = EEPROM_Open();
    uint32_t command = waits | CMD_ON | info;
    EEPROM_COMMAND = command;
    for (uint32_t s = first; s < SECTOR_COUNT; ++s) {
        EEPROM_ADDRESS = (address & ~SECTOR_BITS) | (s << SECTOR_SHIFT);
        EEPROM_DATA_IN = 0;
        EEPROM_ErasePulse(command, mass, EEPROM_LOOPS(7), erase_off_wait);
    }
    EEPROM_Close(waits);
    EEPROM_WAIT(5000);
}

void EEPROM_ErasePage(uint32_t address, uint32_t bank)
{
    EEPROM_EraseSectors(address, EEPROM_FirstSector(bank), EEPROM_InfoSelect(bank), 0, EEPROM_LOOPS(7));
}

void EEPROM_MassErase(uint32_t bank)
{
    EEPROM_EraseSectors(0, 0, bank == EEPROM_BANK_ALL ? CMD_INFO : 0, CMD_MASS, EEPROM_LOOPS(125));
}

void EEPROM_EraseAllPages(uint32_t bank)
{
#ifdef EEPROM_ERASE_ALL_INFO_PAGE
    EEPROM_MassErase(EEPROM_BANK_MAIN);
    if (bank == EEPROM_BANK_ALL) {
        EEPROM_ErasePage(EEPROM_ERASE_ALL_INFO_PAGE, EEPROM_BANK_INFO);
    }
#else
    EEPROM_MassErase(bank);
#endif
}

#endif

static const uint32_t EEPROM_RefreshWords[] = EEPROM_DCACHE_WORDS;

void EEPROM_UpdateDCache(void)
{
    uint32_t count = sizeof EEPROM_RefreshWords / sizeof EEPROM_RefreshWords[0];
    uint32_t step = 0;
#ifdef EEPROM_DCACHE_LONG_FIRST
    if (EEPROM_STATUS & FAMILY_EEPROM_CTRL_LONG_REFRESH) {
        for (uint32_t address = EEPROM_DCACHE_LONG_FIRST; address >= EEPROM_DCACHE_LONG_LAST; address -= 16) {
            step += *(volatile uint32_t*)address;
        }
        return;
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
        step += *(volatile uint32_t const*)EEPROM_RefreshWords[i];
    }
    (void)step;
}
