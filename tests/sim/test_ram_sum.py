"""A Thumb program loaded into RAM through the access port, started with DHCSR and stopped by
BKPT, all as raw protocol bytes; and the same run twice gives identical statistics."""
import os
import struct
import unittest

from simprobe import *

RAM_SUM_BIN = os.environ.get("RAM_SUM_BIN", os.path.join(BUILD, "examples", "ram_sum", "ram_sum.bin"))
CODE, PARAMS, STACK_TOP = 0x20000000, 0x20000800, 0x20001000


def image_bytes():
    with open(RAM_SUM_BIN, "rb") as f:
        return f.read()


def run_ram_sum(link, table):
    image = image_bytes()
    link.swd_up()
    link.halt()
    link.write_block(CODE, image)
    link.write_block(PARAMS, struct.pack("<II", len(table), 0) + b"".join(struct.pack("<I", v) for v in table))
    assert link.read_block(CODE, len(image) // 4) == list(struct.unpack("<%dI" % (len(image) // 4),
                                                                       image[:len(image) // 4 * 4]))
    link.write_reg(13, STACK_TOP)
    link.write_reg(15, CODE)
    link.write_reg(16, 0x01000000)
    link.write32(DFSR, 0x1F)
    link.run()
    if not wait_halt(link, 100):
        raise AssertionError("core did not stop at the breakpoint")
    return link.read_reg(0), link.read32(PARAMS + 4), link.read_reg(15), link.read32(DFSR)


class RamSum(unittest.TestCase):
    def test_program_runs_to_its_breakpoint(self):
        table = [(i * 0x01010101 + 7) & 0xFFFFFFFF for i in range(40)]
        expected = sum(table) & 0xFFFFFFFF
        for target in ("azurin", "dunmar", "gilvan", "kelmot"):
            with self.subTest(target=target), Sim("--target", target) as sim:
                link = Link()
                r0, result, pc, dfsr = run_ram_sum(link, table)
                link.close()
                self.assertEqual(r0, expected)
                self.assertEqual(result, expected)
                self.assertEqual(image_bytes()[pc - CODE:pc - CODE + 2], b"\x00\xbe")
                self.assertEqual(dfsr & 0x2, 0x2)  # halted by BKPT
                self.assertGreater(sim.stats()["target_instructions"], 40 * 5)

    def test_same_run_gives_identical_statistics(self):
        texts = []
        for _ in range(2):
            with Sim() as sim:
                link = Link()
                run_ram_sum(link, list(range(64)))
                link.close()
                texts.append(sim.stats_text())
        self.assertEqual(texts[0], texts[1])
        stats = json.loads(texts[0])
        for key in ("exchanges", "virtual_time_us", "target_instructions", "bytes_read", "bytes_written"):
            self.assertGreater(stats[key], 0, key)
        self.assertEqual(stats["virtual_time_us"], stats["exchanges"] * 1000)
        self.assertIn("0x06", stats["commands"])


if __name__ == "__main__":
    unittest.main()
