// Architectural register addresses and bit fields used by the simulated core and debug port.
#pragma once

#include <cstdint>

namespace vsim {

namespace xpsr {
constexpr uint32_t THUMB = 1u << 24;
constexpr uint32_t APSR_MASK = 0xF80F0000;  // N Z C V Q and GE
constexpr uint32_t IPSR_MASK = 0x000001FF;
// Exception return must test this in the popped word and add 4 to the stack pointer after removing
// the frame, or the stack drifts.
constexpr uint32_t STACK_ALIGNED = 1u << 9;  // in a stacked xPSR: the frame was realigned by 4
}  // namespace xpsr

// Exception numbers.
namespace exc {
// The number is also the index of the handler's word in the vector table: SVCALL sits at 11 * 4 =
// 0x2C, and external interrupt n has number IRQ0 + n.
constexpr unsigned NMI = 2, HARDFAULT = 3, MEMMANAGE = 4, BUSFAULT = 5, USAGEFAULT = 6, SVCALL = 11, PENDSV = 14,
                   SYSTICK = 15, IRQ0 = 16;
// The low four bits carry the choice: 0x1 returns to Handler mode, 0x9 has RETURN_TO_THREAD set,
// and 0xD adds RETURN_PSP.
constexpr uint32_t RETURN_HANDLER = 0xFFFFFFF1, RETURN_THREAD_MSP = 0xFFFFFFF9, RETURN_THREAD_PSP = 0xFFFFFFFD;
constexpr uint32_t RETURN_MIN = 0xF0000000;  // a branch at or above this in Handler mode returns
constexpr uint32_t RETURN_TO_THREAD = 1u << 3, RETURN_PSP = 1u << 2;
// Eight words: R0 to R3, R12, LR, the return address and xPSR; there is no room for floating-point
// state.
constexpr uint32_t FRAME_BYTES = 0x20;
constexpr uint32_t LOCKUP_PC = 0xFFFFFFFE;
}  // namespace exc

namespace control {
constexpr uint32_t SPSEL = 1u << 1;
}

// Configurable fault status (MMFSR, BFSR, UFSR) and HardFault status.
namespace cfsr {
// Masks apply to the whole 32-bit CFSR: MMFSR is bits 0 to 7, BFSR 8 to 15 and UFSR 16 to 31. In a
// byte read of BFSR, PRECISERR is therefore bit 1, not bit 9.
constexpr uint32_t IACCVIOL = 1u << 0, MSTKERR = 1u << 4, MMARVALID = 1u << 7;
constexpr uint32_t IBUSERR = 1u << 8, PRECISERR = 1u << 9, UNSTKERR = 1u << 11, STKERR = 1u << 12, BFARVALID = 1u << 15;
constexpr uint32_t UNDEFINSTR = 1u << 16, INVSTATE = 1u << 17, INVPC = 1u << 18, NOCP = 1u << 19, UNALIGNED = 1u << 24,
                   DIVBYZERO = 1u << 25;
}  // namespace cfsr

namespace hfsr {
constexpr uint32_t VECTTBL = 1u << 1, FORCED = 1u << 30, DEBUGEVT = 1u << 31;
}

namespace icsr {
constexpr uint32_t RETTOBASE = 1u << 11, VECTPENDING_SHIFT = 12, ISRPENDING = 1u << 22;
// Set and clear have separate bits, so writing zero to either leaves the pending state alone.
constexpr uint32_t PENDSTCLR = 1u << 25, PENDSTSET = 1u << 26, PENDSVCLR = 1u << 27, PENDSVSET = 1u << 28,
                   NMIPENDSET = 1u << 31;
}  // namespace icsr

namespace shcsr {
constexpr uint32_t MEMFAULTACT = 1u << 0, BUSFAULTACT = 1u << 1, USGFAULTACT = 1u << 3, SVCALLACT = 1u << 7,
                   PENDSVACT = 1u << 10, SYSTICKACT = 1u << 11;
// The order differs from that of the active and enable bits, so one group cannot be had by
// shifting another.
constexpr uint32_t USGFAULTPENDED = 1u << 12, MEMFAULTPENDED = 1u << 13, BUSFAULTPENDED = 1u << 14,
                   SVCALLPENDED = 1u << 15;
constexpr uint32_t MEMFAULTENA = 1u << 16, BUSFAULTENA = 1u << 17, USGFAULTENA = 1u << 18;
}  // namespace shcsr

namespace ccr {
constexpr uint32_t UNALIGN_TRP = 1u << 3, DIV_0_TRP = 1u << 4, STKALIGN = 1u << 9;
}

namespace dhcsr {
// A write takes effect only with this key in the upper half; a read returns the S_ status bits in
// that same half.
constexpr uint32_t DBGKEY = 0xA05F0000;
constexpr uint32_t KEY_MASK = 0xFFFF0000;
constexpr uint32_t C_DEBUGEN = 1u << 0;
constexpr uint32_t C_HALT = 1u << 1;
constexpr uint32_t C_STEP = 1u << 2;
constexpr uint32_t C_MASKINTS = 1u << 3;
constexpr uint32_t S_REGRDY = 1u << 16;
constexpr uint32_t S_HALT = 1u << 17;
constexpr uint32_t S_SLEEP = 1u << 18;
constexpr uint32_t S_LOCKUP = 1u << 19;
// This and S_RESET_ST are sticky and cleared by reading DHCSR, so a reader that needs both must
// take them from one read.
constexpr uint32_t S_RETIRE_ST = 1u << 24;
constexpr uint32_t S_RESET_ST = 1u << 25;
}  // namespace dhcsr

namespace dfsr {
constexpr uint32_t HALTED = 1u << 0;
constexpr uint32_t BKPT = 1u << 1;
constexpr uint32_t DWTTRAP = 1u << 2;
constexpr uint32_t VCATCH = 1u << 3;
constexpr uint32_t EXTERNAL = 1u << 4;
constexpr uint32_t ALL = 0x1F;
}  // namespace dfsr

namespace dcrsr {
constexpr uint32_t REGSEL_MASK = 0x7F;
constexpr uint32_t REGWNR = 1u << 16;
}  // namespace dcrsr

namespace coreReg {
constexpr unsigned SP = 13, LR = 14, DEBUG_RETURN = 15, XPSR = 16, MSP = 17, PSP = 18, SPECIAL = 20;
}

namespace demcr {
constexpr uint32_t VC_CORERESET = 1u << 0;
constexpr uint32_t VC_MMERR = 1u << 4, VC_NOCPERR = 1u << 5, VC_CHKERR = 1u << 6, VC_STATERR = 1u << 7,
                   VC_BUSERR = 1u << 8, VC_INTERR = 1u << 9;
constexpr uint32_t VC_HARDERR = 1u << 10;
constexpr uint32_t TRCENA = 1u << 24;
// Equals VC_CORERESET | VC_HARDERR | TRCENA; the other vector catches are absent.
constexpr uint32_t V6M_MASK = 0x01000401;
constexpr uint32_t V7M_MASK = 0x010F07F1;
}  // namespace demcr

namespace aircr {
constexpr uint32_t VECTKEY = 0x05FA0000;
// Reads return the complement of the key in the upper half, so a read-modify-write must replace it
// with VECTKEY or the write is ignored.
constexpr uint32_t VECTKEYSTAT = 0xFA050000;
constexpr uint32_t KEY_MASK = 0xFFFF0000;
constexpr uint32_t VECTRESET = 1u << 0;
constexpr uint32_t VECTCLRACTIVE = 1u << 1;
constexpr uint32_t SYSRESETREQ = 1u << 2;
constexpr uint32_t PRIGROUP_MASK = 0x700;
}  // namespace aircr

// Offsets inside the System Control Space (base 0xE000E000).
namespace scs {
constexpr uint32_t BASE = 0xE000E000;
constexpr uint32_t ICTR = 0x004, ACTLR = 0x008;
constexpr uint32_t SYST_CSR = 0x010, SYST_RVR = 0x014, SYST_CVR = 0x018, SYST_CALIB = 0x01C;
constexpr uint32_t NVIC_FIRST = 0x100, NVIC_LAST = 0x4EF;
constexpr uint32_t CPUID = 0xD00, ICSR = 0xD04, VTOR = 0xD08, AIRCR = 0xD0C, SCR = 0xD10, CCR = 0xD14;
constexpr uint32_t SHPR1 = 0xD18, SHPR3 = 0xD20, SHCSR = 0xD24, CFSR = 0xD28, HFSR = 0xD2C;
constexpr uint32_t DFSR = 0xD30, MMFAR = 0xD34, BFAR = 0xD38, AFSR = 0xD3C;
constexpr uint32_t DHCSR = 0xDF0, DCRSR = 0xDF4, DCRDR = 0xDF8, DEMCR = 0xDFC;
// The bitmap registers hold 32 interrupts per word and NVIC_IPR one byte each: interrupt 35 is bit
// 3 of 0x104 for enable and byte 0x423 for priority.
constexpr uint32_t NVIC_ISER = 0x100, NVIC_ICER = 0x180, NVIC_ISPR = 0x200, NVIC_ICPR = 0x280, NVIC_IABR = 0x300,
                   NVIC_IPR = 0x400;
constexpr uint32_t SHPR2 = 0xD1C;
constexpr uint32_t STIR = 0xF00;
}  // namespace scs

namespace systick {
constexpr uint32_t ENABLE = 1u << 0;
constexpr uint32_t TICKINT = 1u << 1;
constexpr uint32_t CLKSOURCE = 1u << 2;
constexpr uint32_t COUNTFLAG = 1u << 16;
// The counter is 24 bits wide, and a reload value of N gives a period of N + 1 cycles.
constexpr uint32_t MAX = 0x00FFFFFF;
constexpr uint32_t CALIB_NOREF = 1u << 31;
}  // namespace systick

// Components of the private peripheral bus, listed in the ROM table.
namespace ppb {
// Absolute addresses, while the component namespaces below hold offsets from them.
constexpr uint32_t ITM = 0xE0000000;
constexpr uint32_t DWT = 0xE0001000;
constexpr uint32_t FPB = 0xE0002000;
constexpr uint32_t SCS = 0xE000E000;
constexpr uint32_t TPIU = 0xE0040000;
constexpr uint32_t ROM = 0xE00FF000;
constexpr uint32_t ID_FIRST = 0xFD0;  // PIDR4 .. CIDR3
}  // namespace ppb

namespace itm {
constexpr uint32_t TER = 0xE00, TPR = 0xE40, TCR = 0xE80, LAR = 0xFB0, LSR = 0xFB4;
constexpr uint32_t UNLOCK = 0xC5ACCE55;
constexpr uint32_t TCR_ITMENA = 1u << 0;
constexpr uint32_t TCR_BUSY = 1u << 23;
}  // namespace itm

namespace tpiu {
constexpr uint32_t SSPSR = 0x000, CSPSR = 0x004, ACPR = 0x010, SPPR = 0x0F0, FFSR = 0x300, FFCR = 0x304;
constexpr uint32_t DEVID = 0xFC8;
constexpr uint32_t SPPR_MANCHESTER = 1, SPPR_NRZ = 2;
}  // namespace tpiu

namespace fpb {
constexpr uint32_t CTRL = 0x000, REMAP = 0x004, COMP0 = 0x008;
// A write to CTRL without CTRL_KEY is ignored.
constexpr uint32_t CTRL_ENABLE = 1u << 0, CTRL_KEY = 1u << 1;
constexpr uint32_t COMP_ENABLE = 1u << 0;
}  // namespace fpb

namespace dwt {
constexpr uint32_t CTRL = 0x000, CYCCNT = 0x004, PCSR = 0x01C;
// MASK and FUNCTION are offsets within one comparator: FUNCTION of comparator 2 is 0x020 + 2 *
// 0x10 + 0x8 = 0x048.
constexpr uint32_t COMP0 = 0x020, COMP_STRIDE = 0x10, MASK = 0x4, FUNCTION = 0x8;
constexpr uint32_t CTRL_CYCCNTENA = 1u << 0;
constexpr uint32_t CTRL_NUMCOMP_SHIFT = 28;
constexpr uint32_t FUNCTION_MASK = 0xF, FUNCTION_MATCHED = 1u << 24;
constexpr uint32_t FN_PC = 4, FN_READ = 5, FN_WRITE = 6, FN_READWRITE = 7;
constexpr uint32_t MASK_BITS = 0x1F;
}  // namespace dwt

}  // namespace vsim
