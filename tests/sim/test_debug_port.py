"""The SWJ-DP: protocol switching sequences, line reset, the JTAG TAP, DP registers with
power-up, sticky errors and ABORT, and the MEM-AP with auto-increment and the 1 KB wrap."""
import struct
import unittest

from simprobe import *

SWD_TO_JTAG_80 = bytes([0xFF] * 7 + [0x3C, 0xE7, 0xFF])
SWD_TO_DORMANT = bytes([0xFF] * 7 + [0xBC, 0xE3])
ALERT = bytes([0x92, 0xF3, 0x09, 0x62, 0x95, 0x2D, 0x85, 0x86, 0xE9, 0xAF, 0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19])
DPIDR = 0x2BA01477
JTAG_IDCODE = 0x4BA00477  # the JTAG-DP of Cortex-M3 and M4: not the SW-DP's DPIDR
# Per core: (JTAG-DP IDCODE, AHB-AP IDR) as the cores' DAPs carry them.
IDENTITY = {"azurin": (0x4BA00477, 0x24770011), "gilvan": (0x4BA00477, 0x24770011),
            "dunmar": (0x0BA01477, 0x04770021), "coriel": (0x0BA01477, 0x04770021),
            "farnol": (0x0BA02477, 0x04770031)}


def dpidr(link):
    return link.transfer([(READ | DP_IDR, None)])


def jtag_sequence(link, *sequences):
    """sequences: (tck count, tms, tdi bits as int, capture)."""
    body = bytes([0x14, len(sequences)])
    for count, tms, tdi, capture in sequences:
        body += bytes([(count & 0x3F) | (0x40 if tms else 0) | (0x80 if capture else 0)])
        body += tdi.to_bytes((count + 7) // 8, "little")
    return link.cmd(body)


class Switching(unittest.TestCase):
    def test_swd_needs_the_switch_and_a_line_reset(self):
        with Sim():
            link = Link()
            link.connect(1)
            self.assertEqual(dpidr(link)[1], NO_ACK)  # the port powers up in JTAG
            link.swj_sequence(136, JTAG_TO_SWD)
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[1], NO_ACK)  # reset state: DPIDR first
            self.assertEqual(dpidr(link), (1, OK, [DPIDR]))
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[1], OK)
            link.swj_sequence(51, b"\xFF" * 7)  # line reset
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[1], NO_ACK)
            self.assertEqual(dpidr(link)[1], OK)
            link.close()

    def test_swd_to_jtag_and_the_tap(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.swj_sequence(80, SWD_TO_JTAG_80)
            self.assertEqual(dpidr(link)[1], NO_ACK)
            self.assertEqual(link.connect(2), 2)
            link.cmd(0x15, 1, 4)
            self.assertEqual(link.cmd(0x16, 0)[:6], b"\x16\x00" + struct.pack("<I", JTAG_IDCODE))
            self.assertEqual(link.cmd(0x16, 1)[1], 0xFF)  # no second device
            # Raw scan: reset, Idle, Select-DR, Capture-DR, Shift-DR (IDCODE after reset), 32 bits on TDO.
            r = jtag_sequence(link, (6, True, 0, False), (1, False, 0, False), (1, True, 0, False),
                              (2, False, 0, False), (31, False, 0, True), (1, True, 0, True), (1, True, 0, False))
            self.assertEqual(struct.unpack_from("<I", r, 2)[0] & 0x7FFFFFFF | (r[6] & 1) << 31, JTAG_IDCODE)
            # Raw IR scan: the capture value 0b0001 shifts out.
            r = jtag_sequence(link, (6, True, 0, False), (1, False, 0, False), (2, True, 0, False),
                              (2, False, 0, False), (3, False, 0x7, True), (1, True, 1, True), (2, True, 0, False))
            self.assertEqual((r[2] & 0x7) | (r[3] & 1) << 3, 0x1)
            # Probe-level JTAG transfers reach the same DP.
            n, resp, v = link.transfer([(DP_CTRL, 0x50000000), (READ | DP_CTRL, None)])
            self.assertEqual((n, resp, v[0] >> 28), (2, OK, 0xF))
            self.assertEqual(link.read32(CPUID), 0x412FC231)
            link.close()

    def test_jtag_idcode_needs_the_right_chain(self):
        with Sim():
            link = Link()
            link.connect(2)
            link.cmd(0x15, 1, 5)  # wrong IR length: the scan returns nothing useful
            self.assertEqual(struct.unpack_from("<I", link.cmd(0x16, 0), 2)[0], 0)
            link.cmd(0x15, 1, 4)
            self.assertEqual(struct.unpack_from("<I", link.cmd(0x16, 0), 2)[0], JTAG_IDCODE)
            link.close()

    def test_identification_per_core(self):
        for model, (idcode, ap_idr) in IDENTITY.items():
            with self.subTest(model=model), Sim("--target", model):
                link = Link()
                link.swd_up()
                n, r, v = link.transfer([(DP_SELECT, 0xF0), (AP | READ | AP_IDR, None), (DP_SELECT, 0)])
                self.assertEqual(v, [ap_idr])
                link.swj_sequence(80, SWD_TO_JTAG_80)
                self.assertEqual(link.connect(2), 2)
                link.cmd(0x15, 1, 4)
                self.assertEqual(struct.unpack_from("<I", link.cmd(0x16, 0), 2)[0], idcode)
                link.close()

    def test_dormant_state_and_activation(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.swj_sequence(72, SWD_TO_DORMANT)
            link.swj_sequence(8, b"\xFF")
            self.assertEqual(dpidr(link)[1], NO_ACK)
            link.swj_sequence(51, b"\xFF" * 7)  # a line reset does not wake it
            self.assertEqual(dpidr(link)[1], NO_ACK)
            # 8 ones, the selection alert, 4 idle bits, the SWD activation code, a line reset
            link.swj_sequence(8, b"\xFF")
            link.swj_sequence(128, ALERT)
            link.swj_sequence(12, bytes([0xA0, 0x01]))
            link.swj_sequence(58, b"\xFF" * 7 + b"\x00")
            self.assertEqual(dpidr(link)[1], OK)
            # The same through DAP_SWD_Sequence: to dormant, then wake up again.
            link.cmd(bytes([0x1D, 2, 0x00]) + b"\xFF" * 8 + bytes([0x10, 0xBC, 0xE3]))
            self.assertEqual(dpidr(link)[1], NO_ACK)
            r = link.cmd(bytes([0x1D, 5, 0x08, 0xFF, 0x00]) + ALERT[:8] + bytes([0x00]) + ALERT[8:] +
                         bytes([0x0C, 0xA0, 0x01, 0x88]))
            self.assertEqual(r[:3], b"\x1D\x00\xFF")
            link.swj_sequence(58, b"\xFF" * 7 + b"\x00")
            self.assertEqual(dpidr(link)[1], OK)
            link.close()


class Registers(unittest.TestCase):
    def test_power_up_handshake(self):
        with Sim():
            link = Link()
            link.connect(1)
            link.swj_sequence(136, JTAG_TO_SWD)
            dpidr(link)
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[2], [0])
            # without debug power the access port does not answer
            self.assertEqual(link.transfer([(AP | READ | AP_IDR, None)])[1], FAULT)
            link.abort()
            n, r, v = link.transfer([(DP_CTRL, 0x50000000), (READ | DP_CTRL, None)])
            self.assertEqual(v[0] & 0xF0000000, 0xF0000000)
            n, r, v = link.transfer([(DP_CTRL, 0x10000000), (READ | DP_CTRL, None)])
            self.assertEqual(v[0] & 0xF0000000, 0x30000000)
            link.close()

    def test_sticky_error_faults_until_abort(self):
        with Sim():
            link = Link()
            link.swd_up()
            self.assertIsNone(link.read32(0x60000000))
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[2][0] & 0x20, 0x20)  # STICKYERR
            self.assertEqual(link.transfer([(AP | READ | AP_DRW, None)])[1], FAULT)
            self.assertEqual(link.transfer([(DP_SELECT, 0)])[1], FAULT)
            self.assertEqual(dpidr(link)[1], OK)  # still answered
            link.transfer([(DP_ABORT, 0x04)])  # STKERRCLR
            self.assertEqual(link.transfer([(READ | DP_CTRL, None)])[2][0] & 0x20, 0)
            self.assertEqual(link.read32(0x20000000) is not None, True)
            link.close()

    def test_write_abort_command_and_resend(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.read32(0x60000000)
            self.assertEqual(link.cmd(0x08, 0, 0x1E, 0, 0, 0)[:2], b"\x08\x00")
            link.write32(0x20000000, 0x5A5A1234)
            link.read32(0x20000000)
            self.assertEqual(link.transfer([(READ | DP_SELECT, None), (READ | DP_RDBUFF, None)])[2],
                             [0x5A5A1234, 0x5A5A1234])
            link.close()


class MemAp(unittest.TestCase):
    def test_identification_and_rom_table(self):
        with Sim():
            link = Link()
            link.swd_up()
            n, r, v = link.transfer([(DP_SELECT, 0xF0), (AP | READ | AP_IDR, None), (AP | READ | AP_BASE, None),
                                     (DP_SELECT, 0)])
            self.assertEqual(v, [0x24770011, 0xE00FF003])
            entries = [link.read32(0xE00FF000 + 4 * i) for i in range(6)]
            bases = [(0xE00FF000 + (e & 0xFFFFF000)) & 0xFFFFFFFF for e in entries[:5]]
            self.assertEqual(bases, [0xE000E000, 0xE0001000, 0xE0002000, 0xE0000000, 0xE0040000])
            self.assertEqual([e & 3 for e in entries], [3, 3, 3, 3, 3, 0])
            def cid(base):
                return sum((link.read32(base + 0xFF0 + 4 * i) & 0xFF) << (8 * i) for i in range(4))
            self.assertEqual(cid(0xE00FF000), 0xB105100D)
            for base in bases[:4]:
                self.assertEqual(cid(base), 0xB105E00D)
            self.assertEqual(cid(0xE0040000), 0xB105900D)
            link.close()

    def test_csw_reads_back_with_device_enabled(self):
        with Sim():
            link = Link()
            link.swd_up()
            n, r, v = link.transfer([(AP | AP_CSW, 0xE3000012), (AP | READ | AP_CSW, None)])
            self.assertEqual(v[0], 0xE3000052)
            link.close()

    def test_auto_increment_wraps_inside_the_cores_range(self):
        # Cortex-M3 and M4 increment TAR inside 4 KB, the Armv6-M cores inside 1 KB.
        for model, window in (("azurin", 0x1000), ("gilvan", 0x1000), ("dunmar", 0x400), ("farnol", 0x400),
                              ("coriel", 0x400)):
            with self.subTest(model=model), Sim("--target", model):
                link = Link()
                link.swd_up()
                top = 0x20000000 + window - 8
                link.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, top)])
                link.block(AP | AP_DRW, words=[0xA1, 0xA2, 0xA3, 0xA4])
                n, r, v = link.transfer([(AP | READ | AP_TAR, None)])
                self.assertEqual(v[0], 0x20000008)
                self.assertEqual([link.read32(a) for a in (top, top + 4, 0x20000000, 0x20000004, top + 8)],
                                 [0xA1, 0xA2, 0xA3, 0xA4, 0])
                link.close()

    def test_a_4kb_block_under_one_tar_lands_whole_on_m3_and_m4(self):
        words = [0x01000000 * (i & 0xFF) + i for i in range(1024)]
        for model in ("belvo", "jorvik"):
            with self.subTest(model=model), Sim("--target", model, "--packet-size", "1024"):
                link = Link(1024)
                link.swd_up()
                link.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, 0x20001000)])
                per = (1024 - 5) // 4
                for at in range(0, 1024, per):
                    done, r, _ = link.block(AP | AP_DRW, words=words[at:at + per])
                    self.assertEqual(r, OK)
                self.assertEqual(link.read_block(0x20001000, 1024), words)
                link.close()

    def test_byte_and_halfword_lanes_every_offset_and_length(self):
        with Sim():
            link = Link()
            link.swd_up()
            base = 0x20001000
            size = 32
            canary = bytes((i + 1) & 0xFF for i in range(size))
            for start in range(4):
                for length in range(12):
                    link.write_block(base, canary)
                    data = bytes(0xF0 + i for i in range(length))
                    link.transfer([(AP | AP_CSW, 0x23000010), (AP | AP_TAR, base + start)])
                    for i, b in enumerate(data):
                        lane = (base + start + i) & 3
                        link.transfer([(AP | AP_DRW, b << (8 * lane))])
                    memory = b"".join(struct.pack("<I", w) for w in link.read_block(base, size // 4))
                    expected = canary[:start] + data + canary[start + length:]
                    self.assertEqual(memory, expected, (start, length))
            # halfwords land on their lane and read back there
            link.transfer([(AP | AP_CSW, 0x23000001), (AP | AP_TAR, base + 2), (AP | AP_DRW, 0xBEEF0000)])
            n, r, v = link.transfer([(AP | AP_TAR, base + 2), (AP | READ | AP_DRW, None)])
            self.assertEqual(v[0] >> 16, 0xBEEF)
            link.close()

    def test_packed_byte_transfers(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.transfer([(AP | AP_CSW, 0x23000020), (AP | AP_TAR, 0x20000100), (AP | AP_DRW, 0x44332211)])
            self.assertEqual(link.read32(0x20000100), 0x44332211)
            n, r, v = link.transfer([(AP | AP_CSW, 0x23000021), (AP | AP_TAR, 0x20000100), (AP | READ | AP_DRW, None),
                                     (AP | READ | AP_TAR, None)])
            self.assertEqual(v, [0x44332211, 0x20000104])
            link.close()

    def test_banked_data_registers(self):
        with Sim():
            link = Link()
            link.swd_up()
            n, r, v = link.transfer([(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, 0x20000200), (DP_SELECT, 0x10),
                                     (AP | 0x04, 0x11111111), (AP | 0x0C, 0x33333333), (AP | READ | 0x04, None),
                                     (DP_SELECT, 0)])
            self.assertEqual((n, r, v), (7, OK, [0x11111111]))
            self.assertEqual([link.read32(0x20000200 + 4 * i) for i in range(4)], [0, 0x11111111, 0, 0x33333333])
            link.close()


if __name__ == "__main__":
    unittest.main()
