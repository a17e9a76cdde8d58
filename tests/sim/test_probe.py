"""The probe as a host sees it: enumeration, report framing and sizes, DAP_Info, command
framing and limits, SWO capture and the vendor commands."""
import os
import struct
import subprocess
import sys
import time
import unittest

from simprobe import *


def enumerate_all():
    devs = hid.hid_enumerate(0, 0)
    found = []
    d = devs
    while d:
        found.append((d.contents.path, d.contents.vendor_id, d.contents.product_id,
                      d.contents.manufacturer_string, d.contents.product_string, d.contents.serial_number))
        d = d.contents.next
    hid.hid_free_enumeration(devs)
    return found


def measure_packet_size(link):
    """The host's measurement: halve from 1024 until a write succeeds, trust what it reports."""
    n = 1024
    while True:
        w = hid.hid_write(link.handle, b"\x00" * (n + 1), n + 1)
        if w < 0:
            n //= 2
            if n <= 7:
                return n
            continue
        link.read()
        return w - 1


class Enumeration(unittest.TestCase):
    def test_strings_ids_and_path(self):
        with Sim("--usb-id", "1234:abcd", "--product", "X Vexlo Y", "--manufacturer", "A Quorvel B",
                 "--serial", "S42"):
            self.assertEqual(enumerate_all(),
                             [(b"/dev/hidraw-vexlo-sim", 0x1234, 0xABCD, "A Quorvel B", "X Vexlo Y", "S42")])
            self.assertFalse(hid.hid_enumerate(0x1234, 0x0001))
            link = Link()
            buf = ctypes.create_unicode_buffer(64)
            hid.hid_get_product_string(link.handle, buf, 64)
            self.assertEqual(buf.value, "X Vexlo Y")
            hid.hid_get_manufacturer_string(link.handle, buf, 64)
            self.assertEqual(buf.value, "A Quorvel B")
            hid.hid_get_serial_number_string(link.handle, buf, 64)
            self.assertEqual(buf.value, "S42")
            link.close()

    def test_defaults_match_what_the_host_looks_for(self):
        with Sim():
            [(path, vid, pid, manufacturer, product, serial)] = enumerate_all()
            self.assertIn("Vexlo", product)
            self.assertNotEqual(product.strip(), "Vexlo")
            self.assertIn("Quorvel", manufacturer)
            self.assertNotEqual(manufacturer.strip(), "Quorvel")

    def test_nothing_enumerates_without_the_socket_variable(self):
        with Sim():
            os.environ.pop("VEXLO_SIM_SOCKET")
            self.assertEqual(enumerate_all(), [])
            self.assertIsNone(hid.hid_open(0, 0, None))

    def test_report_descriptor_through_the_hidraw_ioctls(self):
        for size in (64, 512, 1024):
            with self.subTest(size=size), Sim("--packet-size", str(size)):
                buf = ctypes.create_string_buffer(256)
                n = hid.vexlo_sim_report_descriptor(b"/dev/hidraw-vexlo-sim", buf, 256)
                desc = buf.raw[:n]
                # report count items (0x96) of the input and output reports
                counts = [struct.unpack_from("<H", desc, i + 1)[0] for i in range(len(desc) - 2) if desc[i] == 0x96]
                self.assertEqual(counts, [size, size])
                script = (
                    "import fcntl, os, struct\n"
                    "fd = os.open('/dev/hidraw-vexlo-sim', os.O_RDWR)\n"
                    "size = struct.unpack('i', fcntl.ioctl(fd, 0x80044801, b'\\0' * 4))[0]\n"
                    "d = bytearray(struct.pack('I', size) + b'\\0' * 4096)\n"
                    "fcntl.ioctl(fd, 0x90044802, d, True)\n"
                    "os.close(fd)\n"
                    "print(d[4:4 + size].hex())\n")
                env = dict(os.environ, LD_PRELOAD=os.path.abspath(LIBRARY))
                out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                                     check=True).stdout.strip()
                self.assertEqual(bytes.fromhex(out), desc)


class Reports(unittest.TestCase):
    def test_oversize_writes_fail_or_split(self):
        with Sim("--oversize-writes", "fail"):
            link = Link()
            self.assertEqual(measure_packet_size(link), 64)
            self.assertEqual(hid.hid_write(link.handle, b"\x00" * 66, 66), -1)
            link.close()
        with Sim("--oversize-writes", "pass") as sim:
            link = Link()
            # Linux hidraw: the long write succeeds and the probe gets 16 reports of 64 bytes.
            self.assertEqual(hid.hid_write(link.handle, b"\x00" * 1025, 1025), 1025)
            for _ in range(16):
                self.assertEqual(link.read(0)[:2], b"\x00\x00")
            self.assertEqual(link.read(0), 0)
            self.assertEqual(link.read(), -1)  # a blocking read with nothing pending fails
            link.close()
            self.assertEqual(sim.stats()["commands"], {"0x00": 16})

    def test_short_report_is_padded_and_answers_have_full_length(self):
        with Sim("--packet-size", "512"):
            link = Link(512)
            self.assertEqual(hid.hid_write(link.handle, b"\x00\x00\xFF", 3), 3)
            answer = link.read()
            self.assertEqual(len(answer), 512)
            self.assertEqual(answer[:4], b"\x00\x02\x00\x02")
            link.close()


class Info(unittest.TestCase):
    def test_standard_ids(self):
        with Sim("--packet-size", "1024", "--firmware-version", "200", "--serial", "SN7"):
            link = Link(1024)
            def text(i):
                r = link.cmd(0x00, i)
                return r[2:2 + r[1]]
            self.assertEqual(text(0x03), b"SN7\x00")
            self.assertEqual(text(0x04), b"2.1.1\x00")
            self.assertEqual(text(0x09), b"200\x00")
            self.assertIn(b"Vexlo", text(0x02))
            self.assertIn(b"Quorvel", text(0x01))
            self.assertEqual(link.cmd(0x00, 0xF0)[:3], bytes([0x00, 1, 0x27]))
            self.assertEqual(link.cmd(0x00, 0xF1)[:6], b"\x00\x04" + struct.pack("<I", 1000000))
            self.assertEqual(link.cmd(0x00, 0xFD)[:6], b"\x00\x04" + struct.pack("<I", 4096))
            self.assertEqual(link.cmd(0x00, 0xFE)[:3], b"\x00\x01\x04")
            self.assertEqual(link.cmd(0x00, 0xFF)[:4], b"\x00\x02\x00\x04")
            self.assertEqual(link.cmd(0x00, 0x55)[:2], b"\x00\x00")
            link.close()

    def test_unknown_commands_answer_ff_and_simple_commands_answer_ok(self):
        with Sim():
            link = Link()
            for cmd in (0x42, 0x7E, 0x86, 0xF0):
                self.assertEqual(link.cmd(cmd)[0], 0xFF, hex(cmd))
            for cmd, args, answer in ((0x01, [0, 1], b"\x01\x00"), (0x03, [], b"\x03\x00"),
                                      (0x04, [0, 100, 0, 0, 0], b"\x04\x00"), (0x09, [0xE8, 0x03], b"\x09\x00"),
                                      (0x11, [0x40, 0x42, 0x0F, 0], b"\x11\x00"), (0x13, [0], b"\x13\x00"),
                                      (0x0A, [], b"\x0A\x00\x01"), (0x02, [3], b"\x02\x00"),
                                      (0x02, [0], b"\x02\x01"), (0x02, [2], b"\x02\x02")):
                self.assertEqual(link.cmd(bytes([cmd] + args))[:len(answer)], answer, hex(cmd))
            link.close()

    def test_paced_exchanges_take_their_wall_time(self):
        # The tests that stop a task by the wall clock rely on this lower bound alone.
        exchanges, pace_us = 50, 2000
        with Sim("--pace-us", str(pace_us)) as sim:
            link = Link()
            started = time.monotonic()
            for _ in range(exchanges):
                link.cmd(0x00, 0x04)  # DAP_Info: vendor
            waited = time.monotonic() - started
            link.close()
            self.assertGreaterEqual(waited, exchanges * pace_us / 1e6)
            self.assertEqual(sim.stats()["exchanges"], exchanges)

    def test_delay_adds_virtual_time(self):
        with Sim() as sim:
            link = Link()
            link.cmd(0x09, 0x10, 0x27)  # 10000 us
            link.close()
            self.assertEqual(sim.stats()["virtual_time_us"], 11000)


class Transfers(unittest.TestCase):
    def test_transfer_without_connect_executes_nothing(self):
        with Sim():
            link = Link()
            self.assertEqual(link.transfer([(READ | DP_IDR, None)])[:2], (0, 0))
            link.close()

    def test_timestamps_and_values_in_request_order(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.cmd(0x09, 0x64, 0x00)
            n, r, v = link.transfer([(AP | AP_CSW | 0x80, CSW_WORD), (AP | AP_TAR, 0x20000010),
                                     (AP | AP_DRW, 0xCAFEF00D), (AP | READ | AP_DRW | 0x80, None),
                                     (READ | DP_IDR, None)])
            self.assertEqual((n, r), (5, OK))
            self.assertEqual(v[0][0], "ts")
            self.assertEqual(v[1][0], "ts")
            self.assertEqual(v[2], 0xCAFEF00D)
            self.assertEqual(v[3], 0x2BA01477)
            self.assertGreaterEqual(v[1][1], v[0][1])
            link.close()

    def test_match_read_and_match_mask(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.write32(0x20000000, 0x12345678)
            link.cmd(0x04, 0, 100, 0, 5, 0)  # 5 match retries
            base = [(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, 0x20000000)]
            n, r, v = link.transfer(base + [(0x20, 0x0000FF00), (AP | READ | AP_DRW | 0x10, 0x00005600)])
            self.assertEqual((n, r, v), (4, OK, []))
            n, r, v = link.transfer(base + [(0x20, 0x0000FF00), (AP | READ | AP_DRW | 0x10, 0x00001100),
                                            (READ | DP_IDR, None)])
            self.assertEqual((n, r), (3, OK | 0x10))
            link.close()

    def test_transfer_block_limits_follow_the_packet_size(self):
        for p in (64, 512):
            with self.subTest(p=p), Sim("--packet-size", str(p)):
                link = Link(p)
                link.swd_up()
                link.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, 0x20000000)])
                most_w, most_r = (p - 5) // 4, (p - 4) // 4
                self.assertEqual(link.block(AP | AP_DRW, words=list(range(most_w)))[:2], (most_w, OK))
                # a block claiming one word more than the packet holds is refused
                over = bytes([0x06, 0]) + struct.pack("<H", most_w + 1) + bytes([AP | AP_DRW])
                over += b"\x11" * (p - len(over))
                self.assertEqual(link.cmd(over)[:4], b"\x06\x00\x00\x00")
                link.transfer([(AP | AP_TAR, 0x20000000)])
                done, r, values = link.block(AP | READ | AP_DRW, count=most_r)
                self.assertEqual((done, r), (most_r, OK))
                self.assertEqual(values[:most_w], list(range(most_w)))
                self.assertEqual(link.block(AP | READ | AP_DRW, count=most_r + 1)[:2], (0, 0))
                link.close()

    def test_block_read_stops_at_a_bus_fault(self):
        with Sim("--fault", "fault:0x20000008-0x2000000B"):
            link = Link()
            link.swd_up()
            link.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, 0x20000000)])
            done, r, values = link.block(AP | READ | AP_DRW, count=4)
            self.assertEqual((done, r), (2, FAULT))
            link.abort()
            link.transfer([(AP | AP_TAR, 0x20000000)])
            done, r, _ = link.block(AP | AP_DRW, words=[1, 2, 3])
            self.assertEqual((done, r), (3, FAULT))  # a posted write fails at the final check
            link.close()


class Swo(unittest.TestCase):
    def configure(self, link, cpu_hz, rate, probe_rate):
        link.swd_up()
        prescaler = cpu_hz // rate
        for address, value in ((DEMCR, 0x01000000), (0xE00400F0, 2), (0xE0040010, prescaler - 1),
                               (0xE0000FB0, 0xC5ACCE55), (0xE0000E80, 0x007F0015), (0xE0000E40, 0xFFFFFFFF),
                               (0xE0000E00, 1), (0xE0001000, 0x400003FE), (0xE0040304, 0x100)):
            self.assertEqual(link.write32(address, value), OK)
        self.assertEqual(link.cmd(0x17, 1)[:2], b"\x17\x00")
        self.assertEqual(link.cmd(0x18, 1)[:2], b"\x18\x00")
        self.assertEqual(link.cmd(bytes([0x19]) + struct.pack("<I", probe_rate))[:5],
                         b"\x19" + struct.pack("<I", probe_rate))
        self.assertEqual(link.cmd(0x1A, 1)[:2], b"\x1A\x00")

    def send_text(self, link, text):
        for ch in text:
            link.transfer([(AP | AP_CSW, 0x23000000), (AP | AP_TAR, 0xE0000000), (AP | AP_DRW, ord(ch))])

    def collect(self, link):
        data = b""
        for _ in range(20):
            r = link.cmd(0x1C, 60, 0)
            n = struct.unpack_from("<H", r, 2)[0]
            data += r[4:4 + n]
        return data

    def test_itm_bytes_reach_the_probe_at_the_configured_rate(self):
        with Sim():
            link = Link()
            self.configure(link, 8000000, 2000000, 2000000)
            self.send_text(link, "Hi!")
            self.assertEqual(self.collect(link), b"\x01H\x01i\x01!")
            status = link.cmd(0x1B)
            self.assertEqual(status[:6], b"\x1B\x01" + struct.pack("<I", 0))
            link.cmd(0x1A, 0)
            self.assertEqual(link.cmd(0x1B)[1], 0)
            link.close()

    def test_wrong_probe_rate_garbles_the_bytes(self):
        with Sim():
            link = Link()
            self.configure(link, 8000000, 2000000, 1000000)
            self.send_text(link, "Hi")
            data = self.collect(link)
            self.assertEqual(len(data), 4)
            self.assertNotEqual(data, b"\x01H\x01i")
            link.close()

    def test_probe_without_swo(self):
        with Sim("--no-swo"):
            link = Link()
            self.assertEqual(link.cmd(0x00, 0xF0)[2] & 0x0C, 0)
            for cmd in (0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C):
                self.assertEqual(link.cmd(cmd, 1)[0], 0xFF)
            link.close()


class Vendor(unittest.TestCase):
    def test_firmware_version_and_update_without_boot_loader(self):
        with Sim("--firmware-version", "102"):
            link = Link()
            self.assertEqual(link.cmd(0x80)[:5], b"\x80102\x00")
            link.close()

    def test_uart_bridge_framing(self):
        with Sim() as sim:
            link = Link()
            self.assertEqual(link.cmd(bytes([0x81, 1]) + struct.pack("<I", 9600) + bytes([8, 0, 0]))[:2], b"\x81\x00")
            self.assertEqual(link.cmd(bytes([0x83, 3, 0]) + b"abc")[:2], b"\x83\x00")
            self.assertEqual(link.cmd(0x85)[1], 0x01)  # on, sent, nothing received
            self.assertEqual(link.cmd(0x82, 60, 0)[:3], b"\x82\x00\x00")
            self.assertEqual(link.cmd(0x81, 0, 0x80, 0x25, 0, 0, 8, 0, 0)[:2], b"\x81\x00")
            self.assertEqual(link.cmd(bytes([0x83, 1, 0]) + b"x")[:2], b"\x83\x01")  # bridge off
            link.close()


if __name__ == "__main__":
    unittest.main()
