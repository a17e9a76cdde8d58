/* Backup block access. */
#include "bkp.h"

#define PERIPH_BASE 0x40000000u
#define PERIPH_BITBAND_BASE 0x42000000u
/* Each bit of the peripheral region has its own alias word, at 32 times the byte offset plus 4
   times the bit: bit 3 of 0x40000004 is at 0x4200008C. */
#define BITBAND_ALIAS(address, bit)                                                                                    \
    (*(volatile uint32_t*)(PERIPH_BITBAND_BASE + (((address)-PERIPH_BASE) << 5) + ((bit) << 2)))

/* Masks the new value as well as the old one, so an oversized trim is cut off instead of spilling
   into neighbouring fields. */
static void BKP_Reg14Field(uint32_t mask, uint32_t value) { BKP_REG_14 = (BKP_REG_14 & ~mask) | (value & mask); }

void BKP_SetTrim(uint32_t trim) { BKP_Reg14Field(BKP_REG14_TRIM_MASK, trim << BKP_REG14_TRIM_SHIFT); }

/* Supply trim in bits 10:8; the high-RAM group's write takes bits 13:12 with them. Bit 11 between
 * them, the direct-read flag, is kept. */
void BKP_DUccTrim(uint32_t trim) { BKP_Reg14Field(BKP_DUCC_TRIM_MASK, trim << BKP_REG14_DUCC_TRIM_SHIFT); }

/* Takes the field already in register position, the form BKP_Regulator returns, hence no shift. */
void BKP_DUccMode(uint32_t regulator) { BKP_Reg14Field(BKP_REG14_REGULATOR_MASK, regulator); }

uint32_t BKP_Regulator(void) { return BKP_REG_14 & BKP_REG14_REGULATOR_MASK; }

int BKP_FlagPORstatus(void) { return (BKP_REG_14 & BKP_REG14_POR_FLAG) != 0; }

void BKP_Reg15Bit(uint32_t bit, int on)
{
#if FL_BKP_BITBAND
    BITBAND_ALIAS(BKP_BASE + FAMILY_BKP_REG_15, bit) = on ? 1u : 0u;
#else
    if (on) {
        BKP_REG_15 |= 1u << bit;
    } else {
        BKP_REG_15 &= ~(1u << bit);
    }
#endif
}
