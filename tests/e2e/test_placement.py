#!/usr/bin/env python3
"""Every byte where the file puts it, on one loader's chip, through the real command line:

- a table of segment layouts in flash (every start offset within a write unit, lengths 1 to 40,
  two segments in one word and in one 32-byte unit, a segment crossing a block boundary, one
  ending on the last byte of the flash), programmed over a background, verified with the file's
  CRC, and every byte of the blocks around read back, untouched ones included;
- the same table in RAM, where the bytes between the segments keep the background;
- a program built with the Arm toolchain (PHDRS, .data loaded from flash right after the
  constants, .bss last), as ELF and as objcopy HEX, read back equal to its gap-filled binary,
  with the chip restarted after the write; and the model's example program;
- files with nothing to load, and information-memory data past the information block, refused
  before anything happens on the chip."""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import Bench, Checker, Loader, image_crc, pattern, read_hex, test_arguments, write_hex  # noqa: E402
from crc_xmodem import crc16  # noqa: E402

MAX_LENGTH = 40
RAM_TABLE = 0x20001000
RAM_VECTORS = 0x20000200           # SP, PC, then a branch-to-self the PC points at
RAM_STACK_TOP = 0x20004000
BRANCH_TO_SELF = b"\xfe\xe7"
RESET_REQUEST = "[W AP 0x04=0xE000ED0C] [W AP 0x0C=0x05FA0004]"
ERASE_LINE = re.compile(r"erase (?:of the [a-z ]+ )?at 0x")
NOTHING_TO_LOAD = "Не удалось загрузить файл: в нём нет данных для загрузки"


def align_up(n, unit):
    return (n + unit - 1) // unit * unit


def layout_table(start, unit):
    """Segments at every offset 0..unit-1 with lengths 1..40, each in write units of its own,
    then two segments in one word and two in one 32-byte unit. Returns them and the end."""
    segments = []
    at = start
    for offset in range(unit):
        for length in range(1, MAX_LENGTH + 1):
            segments.append((at + offset, pattern(length, len(segments))))
            at = align_up(at + offset + length, unit) + unit
    at = align_up(at, 32) + 32
    segments += [(at + 1, b"\xa1"), (at + 3, b"\xa3"), (at + 0x42, pattern(5, 1)), (at + 0x54, pattern(3, 2))]
    return segments, at + 0x80


def memory_of(segments, memory=None):
    memory = dict(memory or {})
    for address, data in segments:
        for i, b in enumerate(data):
            memory[address + i] = b
    return memory


def compare(c, what, got, expected, ranges):
    bad = [a for lo, hi in ranges for a in range(lo, hi) if got.get(a) != expected.get(a)]
    c.check(not bad, "%s: %d byte(s) differ, first at 0x%08X (read %r, expected %r)"
            % (what, len(bad), bad[0] if bad else 0, got.get(bad[0]) if bad else None,
               expected.get(bad[0]) if bad else None))


def flash_table(c, bench, loader, work):
    unit = loader.write_unit
    table, table_end = layout_table(loader.base + 0x10, unit)
    boundary_block = loader.block_of(table_end - 1) + 1
    boundary = loader.block_start(boundary_block)
    last = len(loader.blocks) - 1
    end = loader.base + loader.size
    segments = table + [(boundary - 3, pattern(10, 3)), (end - 5, pattern(5, 4))]
    # Around them: the blocks of the table and the boundary, one untouched block after them, the
    # last block and the untouched one before it.
    ranges = [(loader.base, loader.block_start(boundary_block + 2)), (loader.block_start(last - 1), end)]
    background = [(lo, pattern(hi - lo, 9)) for lo, hi in ranges]

    bg_path = os.path.join(work, "background.hex")
    write_hex(bg_path, background)
    c.ok_line(bench.vexlo(loader, "program", "-i", bg_path), "ПО успешно загружено")

    path = os.path.join(work, "table.hex")
    write_hex(path, segments)
    crc = "%04X" % image_crc(segments)
    r = bench.vexlo(loader, "program", "-i", path)
    c.check("INFO: CRC файла=0x" + crc in r.out, "program shows the file's CRC " + crc, r)
    c.ok_line(r, "ПО успешно загружено")
    c.ok_line(bench.vexlo(loader, "verify", "-i", path), "Данные совпадают! CRC=0x" + crc)

    touched = {loader.block_of(a) for a, data in segments for a in (a, a + len(data) - 1)}
    expected = memory_of(background)
    for block in touched:
        for a in range(loader.block_start(block), loader.block_start(block + 1)):
            expected[a] = 0xFF
    expected = memory_of(segments, expected)
    got = {}
    for lo, hi in ranges:
        r, memory = bench.read_flash(loader, lo, hi - lo)
        c.check(r.code == 0, "read 0x%08X..0x%08X" % (lo, hi), r)
        got.update(memory)
    compare(c, "flash after the layout table", got, expected, ranges)


def ram_image(segments):
    vectors = (RAM_STACK_TOP.to_bytes(4, "little") + (RAM_VECTORS + 9).to_bytes(4, "little") + BRANCH_TO_SELF)
    return [(RAM_VECTORS, vectors)] + segments


def ram_table(c, bench, loader, work):
    table, table_end = layout_table(RAM_TABLE, 4)
    size = table_end - RAM_TABLE
    background = ram_image([(RAM_TABLE, pattern(size, 11))])
    image = ram_image(table)
    bg_path, path, out = (os.path.join(work, n) for n in ("ram_background.hex", "ram_table.hex", "ram_read.hex"))
    write_hex(bg_path, background)
    write_hex(path, image)
    # RAM lives as long as the daemon: one session for all of it.
    vexlo = "%s -p %s -l %s" % (bench.program, loader.package, loader.name)
    r = bench.with_sim(["sh", "-c", "%s -c program -i %s; %s -c program -i %s; %s -c verify -i %s; "
                        "%s -c read -a 0x%08X -s %d -o %s"
                        % (vexlo, bg_path, vexlo, path, vexlo, path, vexlo, RAM_TABLE, size, out)])
    c.check(r.out.count("OK: ПО успешно загружено") == 2, "both RAM images load", r)
    c.check("OK: Данные совпадают! CRC=0x%04X" % image_crc(image) in r.out, "the RAM table verifies", r)
    got = read_hex(out) if os.path.exists(out) else {}
    compare(c, "RAM after the layout table", got, memory_of(table, memory_of(background)),
            [(RAM_TABLE, table_end)])


def program_counts_restart(c, bench, loader, path, work, what):
    """Erase, program `path`, and check that the chip was restarted after the write: the
    preparation's reset request and the one after sign-off."""
    c.ok_line(bench.vexlo(loader, "erase"), "Flash-память успешно очищена")
    log = os.path.join(work, "program.log")
    r = bench.vexlo(loader, "program", "-i", path, sim_options=["--log", log])
    c.ok_line(r, "ПО успешно загружено")
    with open(log) as f:
        requests = f.read().count(RESET_REQUEST)
    c.check(requests == 2, "%s: the chip is restarted after programming (%d reset requests)" % (what, requests))
    return r


def toolchain_image(c, bench, loader, fixtures, model):
    stem = os.path.join(fixtures, "placement_" + model)
    with open(stem + ".bin", "rb") as f:
        binary = f.read()
    # Both files deliver the data in address order: code and constants, then .data's load image.
    crc = "%04X" % crc16(bytes(b for _, b in sorted(read_hex(stem + ".hex").items())))
    expected = {loader.base + i: b for i, b in enumerate(binary)}
    span = [(loader.base, loader.base + len(binary))]
    for suffix in (".elf", ".hex"):
        what = "toolchain " + suffix
        r = program_counts_restart(c, bench, loader, stem + suffix, bench.workdir, what)
        c.check("INFO: CRC файла=0x" + crc in r.out, what + ": the file's CRC is " + crc, r)
        c.ok_line(bench.vexlo(loader, "verify", "-i", stem + suffix), "Данные совпадают! CRC=0x" + crc)
        r, memory = bench.read_flash(loader, loader.base, len(binary))
        c.check(r.code == 0, what + ": read back", r)
        compare(c, what + " read back against objcopy --gap-fill 0xff", memory, expected, span)


def example_image(c, bench, loader, build, model):
    path = os.path.join(build, "examples", "itm_hello_%s.elf" % model)
    r = program_counts_restart(c, bench, loader, path, bench.workdir, "example")
    crc = [line.split("=0x")[1] for line in r.out.splitlines() if "CRC файла=0x" in line]
    c.ok_line(bench.vexlo(loader, "verify", "-i", path), "Данные совпадают! CRC=0x" + (crc[0] if crc else "?"))


def refusals(c, bench, loader, fixtures, work):
    log = os.path.join(work, "refused.log")
    for name in ("placement_object.o", "placement_bss_only.elf"):
        r = bench.vexlo(loader, "program", "-i", os.path.join(fixtures, name), sim_options=["--log", log])
        c.error_line(r, NOTHING_TO_LOAD, code=2)
        with open(log) as f:
            c.check("DAP_Connect" not in f.read(), name + ": nothing is started on the chip")
        r = bench.vexlo(loader, "verify", "-i", os.path.join(fixtures, name))
        c.error_line(r, NOTHING_TO_LOAD, code=2)

    if loader.info and loader.offers("--info_memory"):
        count, size, stride = loader.info
        past = loader.base + (count - 1) * stride + size
        path = os.path.join(work, "info_past_end.hex")
        write_hex(path, [(past, b"\x01\x02\x03\x04")])
        areas = ", ".join("0x%08X–0x%08X" % (loader.base + k * stride, loader.base + k * stride + size - 1)
                          for k in range(count))
        r = bench.vexlo(loader, "program", "-i", path, "-e", "--info_memory", sim_options=["--log", log])
        c.error_line(r, "Не удалось начать: данные 0x%08X–0x%08X не помещаются в информационную память %s"
                     % (past, past + 3, areas))
        with open(log) as f:
            c.check(not ERASE_LINE.search(f.read()), "information memory past its end: nothing is erased")


def main():
    args = test_arguments(extra=[("--fixtures", None)])
    args.fixtures = os.path.abspath(args.fixtures)
    work = tempfile.mkdtemp(prefix="vexlo-placement-%s-" % args.model)
    loader = Loader(args.build, args.loader)
    bench = Bench(args.source, args.build, work, args.model)
    c = Checker(args.loader + " placement")

    flash_table(c, bench, loader, work)
    ram_table(c, bench, loader, work)
    toolchain_image(c, bench, loader, args.fixtures, args.model)
    example_image(c, bench, loader, args.build, args.model)
    refusals(c, bench, loader, args.fixtures, work)
    c.finish()


if __name__ == "__main__":
    main()
