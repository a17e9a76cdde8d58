"""Register-level access to the virtual targets' peripherals through the real daemon and the
preload library, built byte by byte on tests/sim/simprobe.py (independent of Vexlo's code)."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
import simprobe as sp  # noqa: E402

EXAMPLES = os.path.join(sp.BUILD, "examples")

UNLOCK_KEY = 0x8AAA5551
EEPROM = 0x40018000
CMD, ADR, DI, DO, KEY = EEPROM, EEPROM + 4, EEPROM + 8, EEPROM + 0x0C, EEPROM + 0x10
ON, ROW, COLUMN, SENSE, INFO, ERASE, MASS, PROGRAM, STORE = (
    1 << 0, 1 << 6, 1 << 7, 1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13)
PER_CLOCK = 0x4002001C
FLASH_CLOCK = 1 << 3

KELMOT_KEY = 0x8555AAA1
K_FLASH = 0x40006000
K_CTRL, K_ADR = K_FLASH + 4, K_FLASH + 8
K_DATA = [K_FLASH + 0x18, K_FLASH + 0x14, K_FLASH + 0x10, K_FLASH + 0x0C]
K_CHECK0, K_CHECK1 = K_FLASH + 0x1C, K_FLASH + 0x20
K_ENABLE, K_ROW, K_STROBE, K_ERASE, K_PROGRAM, K_STORE = (1 << 4) | (1 << 8), 1 << 15, 1 << 16, 1 << 17, 1 << 19, 1 << 20
K_DATA_AREA, K_CHECK_AREA = 0xF << 26, 3 << 30

ECC_A = [0x91C86432, 0xA1D06834, 0xC1E07038, 0x9E4FA7D3, 0xA251A854, 0xC261B058, 0xC4623198, 0xA4522994]
ECC_D = [0x198C4623, 0x1A0D8643, 0x1C0E0783, 0xE9F47A3D, 0x2A158A45, 0x2C160B85, 0x4C261389, 0x4A259249]


def ecc(address, data):
    """XOR of one matrix column per set bit: address bit 8j+k gives byte j of A(k), data likewise."""
    value = 0
    for bit in range(32):
        j, k = divmod(bit, 8)
        if address >> bit & 1:
            value ^= ECC_A[k] >> (8 * j) & 0xFF
        if data >> bit & 1:
            value ^= ECC_D[k] >> (8 * j) & 0xFF
    return value


def delay(link, us):
    """DAP_Delay: lets us microseconds of virtual time pass."""
    while us > 0:
        step = min(us, 0xFFFF)
        link.cmd(bytes([0x09]) + struct.pack("<H", step))
        us -= step


def attach(link):
    """SWD up, the core halted, the flash controller's clock on."""
    link.swd_up()
    link.halt()
    link.write32(PER_CLOCK, link.read32(PER_CLOCK) | FLASH_CLOCK)


class Eeprom:
    """The flash controller at 0x40018000 driven one register write per exchange (1 ms each)."""

    def __init__(self, link, keyed=True):
        self.link, self.keyed, self.command = link, keyed, 0

    def set(self, bits):
        self.command |= bits
        self.link.write32(CMD, self.command)

    def clear(self, bits):
        self.command &= ~bits
        self.link.write32(CMD, self.command)

    def begin(self, info, address, data):
        if self.keyed:
            self.link.write32(KEY, UNLOCK_KEY)
        self.command = ON | (INFO if info else 0)
        self.link.write32(CMD, self.command)
        self.link.write32(ADR, address)
        self.link.write32(DI, data)

    def end(self):
        self.link.write32(CMD, 0)
        self.link.write32(KEY, 0)

    def program_steps(self):
        return [lambda: self.set(ROW | PROGRAM), lambda: self.set(STORE), lambda: self.set(COLUMN),
                lambda: self.clear(COLUMN), lambda: self.clear(PROGRAM), lambda: self.clear(ROW | STORE)]

    def program(self, address, word, info=False, steps=None):
        self.begin(info, address, word)
        for step in steps if steps is not None else self.program_steps():
            step()
        self.end()

    def erase(self, address, info=False, mass=False, sectors=(0,)):
        self.begin(info, address, 0)
        for s in sectors:
            self.link.write32(ADR, (address & ~0xC) | (s << 2) if len(sectors) > 1 else address)
            self.set(ROW | ERASE | (MASS if mass else 0))
            self.set(STORE)
            delay(self.link, 25000)
            self.clear(ERASE)
            self.clear(ROW | STORE | MASS)
        self.end()

    def read(self, address, info=False):
        if self.keyed:
            self.link.write32(KEY, UNLOCK_KEY)
        self.command = ON | (INFO if info else 0)
        self.link.write32(CMD, self.command)
        self.link.write32(ADR, address)
        self.set(ROW | COLUMN | SENSE)
        value = [self.link.read32(DO) for _ in range(4)][-1]
        self.end()
        return value
