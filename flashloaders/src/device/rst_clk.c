/* Clock controller: the loader runs from the HSI with the PLL and external paths reset. */
#include "rst_clk.h"
#include "bkp.h"
#include "family_data.h"

#define RST_CLK_REG(offset) (*(volatile uint32_t*)(FAMILY_RST_CLK_BASE + (offset)))
#define RST_CLK_PER_CLOCK RST_CLK_REG(FAMILY_RST_CLK_PER_CLOCK)

/* Regulator fields whose two 3-bit settings are equal: at or below 36 the field is cleared
 * before the warm reset, from 45 on after it. */
#define REGULATOR_CLEAR_BEFORE_MAX 36u
#define REGULATOR_EQUAL_STEP 9u

typedef struct
{
    uint8_t offset;
    uint8_t value;
} RST_CLK_RegisterValue;

static const RST_CLK_RegisterValue RST_CLK_WarmResetRegisters[] = RST_CLK_WARM_RESET_REGISTERS;

void RST_CLK_PCLKcmd(uint32_t mask, int on)
{
    if (on) {
        RST_CLK_PER_CLOCK |= mask;
    } else {
        RST_CLK_PER_CLOCK &= ~mask;
    }
}

void RST_CLK_PCLKset(uint32_t value) { RST_CLK_PER_CLOCK = value; }

void RST_CLK_HSIcmd(int on) { BKP_Reg15Bit(BKP_REG15_HSI_ON_BIT, on); }

/* Polls the ready flag a bounded number of times; a HSI that never reports is no failure. */
int RST_CLK_HSIstatus(void)
{
    for (uint32_t poll = 0; poll < RST_CLK_HSI_READY_POLLS; ++poll) {
        if (BKP_REG_15 & BKP_REG15_HSI_READY) {
            return 1;
        }
    }
    return 0;
}

void RST_CLK_HSIadjust(uint32_t trim)
{
    BKP_REG_15 =
        (BKP_REG_15 & ~BKP_REG15_HSI_TRIM_MASK) | ((trim << BKP_REG15_HSI_TRIM_SHIFT) & BKP_REG15_HSI_TRIM_MASK);
}

void RST_CLK_LSIcmd(int on) { BKP_Reg15Bit(BKP_REG15_LSI_ON_BIT, on); }

void RST_CLK_LSIadjust(uint32_t trim)
{
    BKP_REG_15 =
        (BKP_REG_15 & ~BKP_REG15_LSI_TRIM_MASK) | ((trim << BKP_REG15_LSI_TRIM_SHIFT) & BKP_REG15_LSI_TRIM_MASK);
}

void RST_CLK_WarmDeInit(void)
{
    RST_CLK_PCLKset(RST_CLK_PCLK_RESET);
    RST_CLK_HSIcmd(1);
    (void)RST_CLK_HSIstatus();
    for (uint32_t i = 0; i < sizeof RST_CLK_WarmResetRegisters / sizeof RST_CLK_WarmResetRegisters[0]; ++i) {
        RST_CLK_REG(RST_CLK_WarmResetRegisters[i].offset) = RST_CLK_WarmResetRegisters[i].value;
    }
}

void RST_CLK_DeInit(void)
{
    RST_CLK_PCLKset(RST_CLK_PCLK_RESET);
    uint32_t regulator = BKP_Regulator();
    if (regulator == 0) {
        RST_CLK_WarmDeInit();
    } else if (regulator % REGULATOR_EQUAL_STEP == 0 && regulator <= REGULATOR_CLEAR_BEFORE_MAX) {
        BKP_DUccMode(0);
        RST_CLK_WarmDeInit();
    } else if (regulator % REGULATOR_EQUAL_STEP == 0) {
        RST_CLK_WarmDeInit();
        BKP_DUccMode(0);
    } else {
        BKP_DUccMode(RST_CLK_REGULATOR_DEFAULT);
        RST_CLK_WarmDeInit();
        BKP_DUccMode(0);
    }
}
