/* Backup block registers 14 and 15: regulator, supply and core trims, oscillator controls. */
#ifndef VEXLO_BKP_H
#define VEXLO_BKP_H

#include <stdint.h>
#include "family_data.h"

#define BKP_REG_14 (*(volatile uint32_t*)(BKP_BASE + FAMILY_BKP_REG_14))
#define BKP_REG_15 (*(volatile uint32_t*)(BKP_BASE + FAMILY_BKP_REG_15))

/* Register 14. */
#define BKP_REG14_REGULATOR_MASK 0x3Fu
#define BKP_REG14_DUCC_TRIM_SHIFT 8
#define BKP_REG14_POR_FLAG (1u << 11)
#define BKP_REG14_TRIM_SHIFT 12
#define BKP_REG14_TRIM_MASK (3u << 12)
/* Register 15. */
#define BKP_REG15_LSI_ON_BIT 15
#define BKP_REG15_LSI_TRIM_SHIFT 16
#define BKP_REG15_LSI_TRIM_MASK (0x1Fu << 16)
#define BKP_REG15_HSI_ON_BIT 22
#define BKP_REG15_HSI_READY (1u << 23)
#define BKP_REG15_HSI_TRIM_SHIFT 24
#define BKP_REG15_HSI_TRIM_MASK (0x3Fu << 24)

void BKP_SetTrim(uint32_t trim);
void BKP_DUccTrim(uint32_t trim);
void BKP_DUccMode(uint32_t regulator);
uint32_t BKP_Regulator(void);
int BKP_FlagPORstatus(void);
/* Sets or clears one bit of register 15 (through its bit-band alias where the image uses it). */
void BKP_Reg15Bit(uint32_t bit, int on);

#endif
