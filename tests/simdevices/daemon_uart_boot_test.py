"""A UART boot loader session through the probe's bridge and the real daemon: sync, speed change,
a program written and read back in 128-byte pieces, run from its entry; and the boot loader that
stays silent."""
import os
import struct
import unittest

from targets import EXAMPLES, sp

RESET_PIN = 0x80
RAM_PROGRAM = "ram_hello_20000200.bin"
RAM_BASE = 0x20000200
PASSES = 0x20000440  # ram_hello_passes of that program


class Bridge:
    """The probe's UART bridge, switched on at a rate for each operation as a host does."""

    def __init__(self, link, baud):
        self.link, self.baud = link, baud

    def on(self):
        self.link.cmd(bytes([0x81, 1]) + struct.pack("<I", self.baud) + bytes([8, 0, 0]))

    def off(self):
        self.link.cmd(bytes([0x81, 0]) + struct.pack("<I", self.baud) + bytes([8, 0, 0]))

    def write(self, data):
        for at in range(0, len(data), self.link.p - 3):
            chunk = data[at:at + self.link.p - 3]
            assert self.link.cmd(bytes([0x83]) + struct.pack("<H", len(chunk)) + chunk)[1] == 0

    def read(self):
        out = b""
        while True:
            r = self.link.cmd(bytes([0x82]) + struct.pack("<H", self.link.p - 4))
            n = struct.unpack_from("<H", r, 1)[0]
            if n == 0:
                return out
            out += r[3:3 + n]

    def state(self):
        return self.link.cmd(0x85)[1]

    def command(self, data, polls=2000):
        """Send, wait while transmitting, then until an answer is there; the whole answer."""
        self.on()
        self.write(data)
        for _ in range(polls):
            if not self.state() & 0x04:
                break
        answer = b""
        for _ in range(20):
            if self.state() & 0x08:
                answer += self.read()
            elif answer:
                break
        self.off()
        return answer

    def sync(self, attempts=50):
        self.on()
        try:
            for _ in range(attempts):
                self.write(b"\x00")
                sp.exchanges(self.link, 2)
                if b"\r\n" in self.read():
                    return True
            return False
        finally:
            self.off()


def reset(link):
    link.cmd(bytes([0x10, 0, RESET_PIN]) + struct.pack("<I", 0))
    link.cmd(bytes([0x10, RESET_PIN, RESET_PIN]) + struct.pack("<I", 0))


class UartBootLoader(unittest.TestCase):
    def test_session_loads_a_program_reads_it_back_and_runs_it(self):
        with open(os.path.join(EXAMPLES, RAM_PROGRAM), "rb") as f:
            program = f.read()
        self.assertGreater(len(program), 300)
        with sp.Sim("--target", "heskar", "--boot", "uart"):
            link = sp.Link()
            reset(link)
            bridge = Bridge(link, 9600)
            self.assertTrue(bridge.sync())
            self.assertTrue(bridge.command(b"B" + struct.pack("<I", 115200)).endswith(b"B"))
            stale = bridge.command(b"Y" + struct.pack("<II", RAM_BASE, 4))
            self.assertFalse(stale.endswith(b"K"), "the old rate no longer reaches the boot loader")
            bridge.baud = 115200

            for at in range(0, len(program), 128):
                piece = program[at:at + 128]
                answer = bridge.command(b"L" + struct.pack("<II", RAM_BASE + at, len(piece)) + piece)
                self.assertTrue(answer.endswith(b"K"), at)
            back = b""
            for at in range(0, len(program), 128):
                n = min(128, len(program) - at)
                answer = bridge.command(b"Y" + struct.pack("<II", RAM_BASE + at, n))
                self.assertEqual(len(answer), n + 2)
                self.assertTrue(answer.endswith(b"K"))
                back += answer[1:-1]
            self.assertEqual(back, program)
            self.assertEqual(bridge.command(b"L" + struct.pack("<II", 0x20000100, 4) + b"abcd"), b"E",
                             "the boot loader's own RAM is refused")

            entry = struct.unpack_from("<I", program, 4)[0]
            self.assertTrue(bridge.command(b"R" + struct.pack("<I", entry)).endswith(b"R"))
            sp.exchanges(link, 50)
            link.swd_up()
            passes = link.read32(PASSES)
            self.assertEqual(passes >> 8, 0x52414D, "the loaded program runs")
            self.assertGreater(passes & 0xFF, 0)

    def test_a_silent_boot_loader_and_flash_boot_pins_never_answer(self):
        for options in (("--boot", "uart", "--fault", "uart-silent"), ("--boot", "flash")):
            with self.subTest(options=options), sp.Sim("--target", "dunmar", *options):
                link = sp.Link()
                reset(link)
                self.assertFalse(Bridge(link, 9600).sync(attempts=10))


if __name__ == "__main__":
    unittest.main()
