"""Helpers of the end-to-end flash tests: images, HEX and ELF files, and Vexlo runs on the
virtual probe through scripts/with-sim."""

import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from crc_xmodem import crc16  # noqa: E402


# ---- Intel HEX -------------------------------------------------------------------------------
def _record(kind, address, payload):
    body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + payload
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()


def write_hex(path, segments, shuffle_seed=None, chunk=16):
    """segments: list of (address, bytes). Records can be shuffled: the reader sorts them."""
    records = []
    for address, data in segments:
        for off in range(0, len(data), chunk):
            records.append((address + off, data[off:off + chunk]))
    if shuffle_seed is not None:
        random.Random(shuffle_seed).shuffle(records)
    lines = []
    upper = None
    for address, payload in records:
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(_record(4, 0, struct.pack(">H", upper)))
        lines.append(_record(0, address & 0xFFFF, payload))
    lines.append(_record(1, 0, b""))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def read_hex(path):
    """Returns {address: byte} of every data byte in the file."""
    memory = {}
    upper = 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            raw = bytes.fromhex(line[1:])
            assert sum(raw) & 0xFF == 0, "bad checksum in " + line
            count, address, kind = raw[0], (raw[1] << 8) | raw[2], raw[3]
            payload = raw[4:4 + count]
            if kind == 0:
                for i, b in enumerate(payload):
                    memory[(upper << 16) + address + i] = b
            elif kind == 4:
                upper = struct.unpack(">H", payload)[0]
            elif kind == 1:
                break
    return memory


# ---- ELF with PT_LOAD segments (program headers in the order given) --------------------------
def write_elf(path, segments, entry=0):
    phnum = len(segments)
    data_offset = 52 + 32 * phnum
    shstrtab = b"\0.shstrtab\0.symtab\0.strtab\0"
    blobs = b""
    phdrs = b""
    for address, data in segments:
        offset = data_offset + len(blobs)
        phdrs += struct.pack("<IIIIIIII", 1, offset, address, address, len(data), len(data), 5, 4)
        blobs += data
    shstr_off = data_offset + len(blobs)
    symtab_off = shstr_off + len(shstrtab)
    symtab = b"\0" * 16
    strtab_off = symtab_off + len(symtab)
    strtab = b"\0"
    shoff = (strtab_off + len(strtab) + 3) & ~3
    pad = b"\0" * (shoff - (strtab_off + len(strtab)))
    shdrs = b"\0" * 40
    shdrs += struct.pack("<IIIIIIIIII", 1, 3, 0, 0, shstr_off, len(shstrtab), 0, 0, 1, 0)
    shdrs += struct.pack("<IIIIIIIIII", 11, 2, 0, 0, symtab_off, len(symtab), 3, 1, 4, 16)
    shdrs += struct.pack("<IIIIIIIIII", 19, 3, 0, 0, strtab_off, len(strtab), 0, 0, 1, 0)
    header = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    header += struct.pack("<HHIIIIIHHHHHH", 2, 40, 1, entry, 52, shoff, 0x05000000, 52, 32, phnum, 40, 4, 1)
    with open(path, "wb") as f:
        f.write(header + phdrs + blobs + shstrtab + symtab + strtab + pad + shdrs)


# ---- Loader descriptions ---------------------------------------------------------------------
class Loader:
    def __init__(self, build, name, package="plastic"):
        self.name = name
        self.package = package
        path = os.path.join(build, "flashloaders_" + package, name + ".flash")
        root = ET.parse(path).getroot()
        self.page = int(root.findtext(".//page", "0"))
        self.base = int(root.findtext(".//flash_base", "0"), 16)
        self.blocks = []
        for block in root.iter("block"):
            count, size = block.text.split(None, 1)
            self.blocks += [int(size, 16)] * int(count)
        self.block = self.blocks[0]
        self.size = sum(self.blocks)
        self.args_doc = root.findtext(".//args_doc", "")
        self.write_unit = int(root.findtext(".//write_unit", "8"))
        # (start, size) of each RAM area
        self.ram = [tuple(int(field, 16) for field in area.text.split()) for area in root.iter("ram")]
        info = root.findtext(".//info_block", "").split()
        # (count, size, stride) of the information block's areas, from the flash base
        self.info = (int(info[0]), int(info[1], 16), int(info[2], 16) if len(info) > 2 else int(info[1], 16)) \
            if info else None

    def ram_text(self):
        """The RAM areas as the messages name them."""
        return ", ".join("0x%08X–0x%08X" % (start, start + size - 1) for start, size in self.ram)

    def block_start(self, index):
        return self.base + sum(self.blocks[:index])

    def block_of(self, address):
        offset = address - self.base
        for index, size in enumerate(self.blocks):
            if offset < size:
                return index
            offset -= size
        return len(self.blocks)

    def offers(self, option):
        return re.search(re.escape(option) + r"(\s|$)", self.args_doc) is not None


def pattern(length, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(length))


def image_crc(segments):
    """CRC of the segments in delivery order (HEX: ascending; ELF: program header order)."""
    crc = 0
    for _, data in segments:
        crc = crc16(data, crc)
    return crc


class Checker:
    """Collects failed checks with the run that showed them; the script exits 1 on any."""

    def __init__(self, title):
        self.title = title
        self.failures = []

    def check(self, condition, what, result=None):
        if not condition:
            self.failures.append(what + ("\n" + str(result) if result is not None else ""))
            print("FAIL:", what)
            if result is not None:
                print(result)
        return condition

    def ok_line(self, result, text):
        return self.check(result.code == 0 and ("OK: " + text) in result.out, "expected OK: " + text, result)

    def error_line(self, result, text, code=1):
        return self.check(result.code == code and ("ERROR: " + text) in result.err,
                          "expected ERROR: %s with exit %d" % (text, code), result)

    def flash_failure(self, result, cause, code=1):
        """A failure of the flash branch: the shared wrong-loader message, then its own cause."""
        return self.check(result.code == code and "MESSAGE: Выбран неверный загрузчик!\n" in result.err
                          and result.err.endswith("ERROR: " + cause + "\n"),
                          "expected the wrong-loader message, then ERROR: %s with exit %d" % (cause, code), result)

    def finish(self):
        if self.failures:
            print("%s: %d check(s) failed" % (self.title, len(self.failures)))
            raise SystemExit(1)
        print("%s: all checks passed" % self.title)


# ---- Running Vexlo on the virtual probe ------------------------------------------------------
class Result:
    def __init__(self, argv, proc):
        self.argv = argv
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __str__(self):
        return "%s\nexit %d\n--- stdout\n%s--- stderr\n%s" % (" ".join(self.argv), self.code, self.out, self.err)


# A run provoked by a wall-clock event (a -t timeout, a signal sent at a progress line, a second
# process started while it runs) gets the probe paced as a real one answers, one exchange per USB
# frame: the task is then surely under way when the event comes, however fast the machine.
PACE_US = 1000
PACED = ["--pace-us", str(PACE_US)]


def exchanges(stats):
    """The exchange count in a vexlo-sim --stats file."""
    with open(stats) as f:
        return json.load(f)["exchanges"]


class Bench:
    """One chip: a virtual target whose non-volatile memory persists between runs (--state)."""

    def __init__(self, source, build, workdir, model, sim_options=(), program=None):
        self.source = source
        self.build = build
        self.program = program or os.path.join(build, "Vexlo")
        self.workdir = workdir
        self.model = model
        self.state = os.path.join(workdir, model + ".state")
        self.sim_options = list(sim_options)

    def fresh_state(self, label, like=None):
        """Gives the chip a state file of its own for one case, so that the case starts from a
        state it sets itself: a new chip, or a copy of the state file `like`."""
        self.state = os.path.join(self.workdir, "%s-%s.state" % (self.model, label))
        if like:
            shutil.copyfile(like, self.state)
        elif os.path.exists(self.state):
            os.remove(self.state)
        return self.state

    def with_sim(self, command, sim_options=(), stats=None, timeout=120):
        argv = [os.path.join(self.source, "scripts", "with-sim"), "--build", self.build, "--target", self.model,
                "--state", self.state]
        if stats:
            argv += ["--stats", stats]
        argv += self.sim_options + list(sim_options) + ["--"] + command
        proc = subprocess.run(argv, cwd=self.workdir, capture_output=True, text=True, timeout=timeout)
        return Result(argv, proc)

    def vexlo(self, loader, command, *options, sim_options=(), stats=None, timeout=120):
        argv = [self.program, "-p", loader.package, "-l", loader.name, "-c", command]
        argv += list(options)
        return self.with_sim(argv, sim_options=sim_options, stats=stats, timeout=timeout)

    def read_flash(self, loader, address, size, name="readback.hex", extra=()):
        out = os.path.join(self.workdir, name)
        if os.path.exists(out):
            os.remove(out)
        r = self.vexlo(loader, "read", "-a", "0x%08X" % address, "-s", str(size), "-o", out, *extra)
        return r, (read_hex(out) if r.code == 0 and os.path.exists(out) else {})


# ---- A private copy of the program with a loader folder of its own ---------------------------
def elf_entry(path):
    with open(path, "rb") as f:
        header = f.read(52)
    return struct.unpack_from("<I", header, 24)[0]


def patch_elf_halfword(path, address, value):
    """Overwrites the Thumb halfword at a loaded address of an ELF file."""
    with open(path, "r+b") as f:
        header = f.read(52)
        phoff, = struct.unpack_from("<I", header, 28)
        phentsize, phnum = struct.unpack_from("<HH", header, 42)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            _, offset, _, paddr, filesz = struct.unpack("<IIIII", f.read(20))
            if paddr <= address < paddr + filesz:
                f.seek(offset + address - paddr)
                f.write(struct.pack("<H", value))
                return
    raise ValueError("0x%08X is not loaded by %s" % (address, path))


def elf_symbol(elf, name):
    out = subprocess.run(["arm-none-eabi-nm", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    raise SystemExit("%s has no symbol %s" % (elf, name))


def loader_symbol(build, loader, name, package="plastic"):
    return elf_symbol(os.path.join(build, "flashloaders_" + package, loader + ".elf"), name)


# A word read through the access port's data register, as the probe's log writes it.
WORD_READ = "[R AP 0x0C]"


def brings_data_back(line):
    """A probe log line whose answer carries data: a block read, or a transfer sequence reading
    more than one word (memory read over the access port, or a loader call's PC and result
    words; a DHCSR poll or a single register read is one)."""
    return (line.startswith("DAP_TransferBlock") and "[R " in line) or \
        (line.startswith("DAP_Transfer ") and line.count(WORD_READ) > 1)


def data_exchanges(log):
    """The exchange numbers of the probe log's lines that bring data back, in order."""
    with open(log) as f:
        return [int(line.split()[1][1:]) for line in f if brings_data_back(line)]


# The start of a loader call in the probe's command log: the PC written through DCRDR/DCRSR,
# then the parameter block from its address (base_ptr, count, ...).
_CALL_START = re.compile(r"\[W AP 0x04=0xE000EDF8\] \[W AP 0x0C=0x([0-9A-F]{8})\] \[W AP 0x04=0xE000EDF4\] "
                         r"\[W AP 0x0C=0x0001000F\] \[W AP 0x00=0x[0-9A-F]{8}\] \[W AP 0x04=0x[0-9A-F]{8}\] "
                         r"\[W AP 0x0C=0x([0-9A-F]{8})\] \[W AP 0x0C=0x([0-9A-F]{8})\] "
                         r"\[W AP 0x0C=0x[0-9A-F]{8}\] \[W AP 0x0C=0x([0-9A-F]{8})\]")


def write_calls(log, build, loader):
    """(address, count, buffer) of every FlashWriteEntry call in the probe's command log."""
    entry = loader_symbol(build, loader.name, "FlashWriteEntry", loader.package)
    with open(log) as f:
        transfers = " ".join(" ".join(re.findall(r"\[[^\]]*\]", line.split(" -> ")[0]))
                             for line in f if line.startswith("DAP_Transfer "))
    return [(int(address, 16), int(count, 16), int(buffer, 16))
            for pc, address, count, buffer in _CALL_START.findall(transfers) if int(pc, 16) & ~1 == entry & ~1]


def private_program(build, workdir, package="plastic"):
    """Copies Vexlo and one loader folder into workdir: the copy scans its own folder."""
    folder = "flashloaders_" + package
    shutil.copy2(os.path.join(build, "Vexlo"), os.path.join(workdir, "Vexlo"))
    shutil.copytree(os.path.join(build, folder), os.path.join(workdir, folder), dirs_exist_ok=True)
    return os.path.join(workdir, "Vexlo"), os.path.join(workdir, folder)


def spoil_flash_byte(state_path, offset):
    """Flips the bits of one byte of the chip's main flash in its saved state (vexlo-sim
    --state: a header line, then per region "name size hex")."""
    with open(state_path) as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        parts = line.split(" ")
        if len(parts) == 3 and parts[0] == "flash":
            data = bytearray.fromhex(parts[2])
            data[offset] ^= 0xFF
            lines[i] = "flash %s %s" % (parts[1], data.hex())
            break
    else:
        raise ValueError("no flash region in " + state_path)
    with open(state_path, "w") as f:
        f.write("\n".join(lines))


def rename_elf_symbol(path, name, new_name):
    """Renames a symbol in the string table (same length), so that lookups no longer find it."""
    assert len(name) == len(new_name)
    with open(path, "rb") as f:
        data = f.read()
    old = name.encode() + b"\0"
    assert old in data, name + " not in " + path
    with open(path, "wb") as f:
        f.write(data.replace(old, new_name.encode() + b"\0"))


def test_arguments(loader=None, model=None, extra=()):
    """The options every end-to-end script takes; source and build made absolute."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--loader", default=loader, required=loader is None)
    ap.add_argument("--model", default=model, required=model is None)
    for name, default in extra:
        ap.add_argument(name, default=default)
    args = ap.parse_args()
    args.source, args.build = os.path.abspath(args.source), os.path.abspath(args.build)
    return args
