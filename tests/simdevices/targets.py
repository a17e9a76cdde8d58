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


def chip_with_flash(model, image, path):
    """A state file for model whose main flash starts with image (the rest erased); kelmot's check
    area gets the check values of the programmed words. The daemon itself lays the file out."""
    with sp.Sim("--target", model, "--state", path):
        pass
    header, regions = sp.read_state(path)
    regions["flash"][:len(image)] = image
    if "check" in regions:
        for at in range(0, len(image) - len(image) % 4, 4):
            word = struct.unpack_from("<I", image, at)[0]
            regions["check"][at // 4] = 0xFF if word == 0xFFFFFFFF else ecc(at, word)
    sp.write_state(path, regions, header)


CPU_CLOCK = 8000000
DEMCR, TPIU_SPPR, TPIU_ACPR, TPIU_FFCR = 0xE000EDFC, 0xE00400F0, 0xE0040010, 0xE0040304
ITM_LAR, ITM_TCR, ITM_TPR, ITM_TER, DWT_CTRL = 0xE0000FB0, 0xE0000E80, 0xE0000E40, 0xE0000E00, 0xE0001000


def start_swo(link, target_rate, probe_rate):
    """The trace units set for asynchronous SWO at target_rate, the probe capturing at probe_rate."""
    for address, value in ((DEMCR, 0x01000000), (TPIU_SPPR, 2), (TPIU_ACPR, CPU_CLOCK // target_rate - 1),
                           (ITM_LAR, 0xC5ACCE55), (ITM_TCR, 0x007F0015), (ITM_TPR, 0xFFFFFFFF), (ITM_TER, 1),
                           (DWT_CTRL, 0x400003FE), (TPIU_FFCR, 0x100)):
        link.write32(address, value)
    link.cmd(0x1A, 0)
    link.cmd(0x17, 1)
    link.cmd(0x18, 1)
    link.cmd(bytes([0x19]) + struct.pack("<I", probe_rate))
    link.cmd(0x1A, 1)


def swo_text(link, polls, until=None):
    """Trace bytes of up to polls DAP_SWO_Data requests (fewer once the regex until matches),
    one-byte port 0 headers dropped."""
    text = bytearray()
    for _ in range(polls):
        r = link.cmd(bytes([0x1C]) + struct.pack("<H", link.p - 4))
        count = struct.unpack_from("<H", r, 2)[0] if len(r) >= 4 else 0
        text += bytes(b for b in r[4:4 + count] if b != 0x01)
        if until is not None and until.search(text):
            break
    return bytes(text)
