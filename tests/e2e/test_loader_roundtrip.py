#!/usr/bin/env python3
"""One loader on its virtual chip, through the real command line: program a multi-segment HEX
(gaps, a block boundary, shuffled records), verify it, read it back, find the erase-skip in the
probe's log of loader calls, spoil one byte and see the mismatch, erase and read back 0xFF,
program and verify an ELF with segments out of address order, and the information memory
where the loader offers it."""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (Bench, Checker, Loader, crc16, image_crc, pattern, spoil_flash_byte,  # noqa: E402
                      test_arguments, write_calls, write_elf, write_hex)


# "page erase at 0x…" (one per sector of a page), kelmot: "erase of the data half at 0x…" and
# "erase of the check area at 0x…".
ERASE_LINE = re.compile(r"erase (?:of the [a-z ]+ )?at 0x([0-9A-Fa-f]+)")


def expected_bytes(segments, start, size, fill=0xFF):
    memory = bytearray([fill]) * size
    for address, data in segments:
        for i, b in enumerate(data):
            if start <= address + i < start + size:
                memory[address + i - start] = b
    return bytes(memory)


def erase_sequence(log, loader):
    """The blocks the flash controller erased, in order; a block appears once per erase of it
    (the controllers log one line per sector or half of a block, so an erase repeats when one
    of those lines does)."""
    blocks = []
    steps = {}  # block -> the steps logged since its latest erase began
    with open(log) as f:
        for line in f:
            m = ERASE_LINE.search(line)
            if not m:
                continue
            block = loader.block_of(int(m.group(1), 16))
            if not blocks or blocks[-1] != block or m.group(0) in steps[block]:
                blocks.append(block)
                steps[block] = set()
            steps[block].add(m.group(0))
    return blocks


def dump(memory, start, size):
    """The bytes of start..start+size-1 read back (0 where the file has none), and whether the
    file held every one of them."""
    return bytes(memory.get(start + i, 0) for i in range(size)), all((start + i) in memory for i in range(size))


def blocks_written(log, bench, loader):
    """The blocks the write calls in the probe's log reach (a call may cross a block boundary)."""
    return sorted({block for address, count, _ in write_calls(log, bench.build, loader)
                   for block in range(loader.block_of(address), loader.block_of(address + count - 1) + 1)})


def check_skip(bench, loader, c, work, segments):
    """The chip holds `segments`, blocks 0..4 touched. Programs that skip what matches."""
    B = loader.block
    base = loader.base

    def program(name, image, *options):
        path = os.path.join(work, name + ".hex")
        write_hex(path, image)
        log = os.path.join(work, name + ".log")
        r = bench.vexlo(loader, "program", "-i", path, *options, sim_options=["--log", log])
        c.ok_line(r, "ПО успешно загружено")
        return r, log

    r, log = program("again", segments)
    c.check("PROGRESS: 0% Пропущено блоков, совпадающих с файлом: 5 из 5" in r.out, "the same image: 5 of 5 skipped", r)
    c.check(erase_sequence(log, loader) == [] and write_calls(log, bench.build, loader) == [],
            "the same image: nothing erased, nothing written")

    # Block 0 changed so that its CRC-16 (and the segment's) stays the same: XOR with the
    # generator 01 10 21; block 2 changed in its last segment byte.
    changed = [list(s) for s in segments]
    first = bytearray(changed[0][1])
    for i, x in enumerate((0x01, 0x10, 0x21)):
        first[0x10 + i] ^= x
    changed[0][1] = bytes(first)
    c.check(crc16(first) == crc16(segments[0][1]), "the change in block 0 keeps its CRC-16")
    last = bytearray(changed[3][1])
    last[-1] ^= 0xFF
    changed[3][1] = bytes(last)
    changed = [tuple(s) for s in changed]
    r, log = program("changed", changed)
    c.check("PROGRESS: 0% Пропущено блоков, совпадающих с файлом: 3 из 5" in r.out, "changed: 3 of 5 skipped", r)
    c.check(erase_sequence(log, loader) == [0, 2], "changed: blocks 0 and 2 erased (got %r)" % erase_sequence(log, loader))
    c.check(blocks_written(log, bench, loader) == [0, 2], "changed: only blocks 0 and 2 written")
    span = 5 * B
    r, memory = bench.read_flash(loader, base, span)
    got, complete = dump(memory, base, span)
    c.check(r.code == 0 and complete and got == expected_bytes(changed, base, span), "changed: read back as the file", r)

    # Block 1 holds the file's bytes and also bytes the file does not cover: a full program
    # would erase them, so the block is not skipped.
    stray = (base + B + 0x200, pattern(0x20, 9))
    program("stray", changed + [stray])
    r, log = program("without-stray", changed)
    c.check(erase_sequence(log, loader) == [1], "stray bytes: block 1 alone erased (got %r)" % erase_sequence(log, loader))
    r, memory = bench.read_flash(loader, base, span)
    got, complete = dump(memory, base, span)
    c.check(r.code == 0 and complete and got == expected_bytes(changed, base, span), "stray bytes erased", r)

    r, log = program("no-skip", changed, "--no-skip")
    c.check("Пропущено" not in r.out, "--no-skip: no skip text", r)
    c.check(erase_sequence(log, loader) == [0, 1, 2, 3, 4] and blocks_written(log, bench, loader) == [0, 1, 2, 3, 4],
            "--no-skip: every block erased and written (%r, %r)" % (erase_sequence(log, loader), blocks_written(log, bench, loader)))
    program("restore", segments)


def main():
    args = test_arguments()

    work = tempfile.mkdtemp(prefix="vexlo-e2e-%s-" % args.model)
    loader = Loader(args.build, args.loader)
    bench = Bench(args.source, args.build, work, args.model)
    c = Checker(args.loader)
    B = loader.block
    base = loader.base

    # Segments chosen for the erase-skip decision: two in block 0 (the second finds the same
    # range), one across the 0/1 boundary (shares block 0), one ending on the last byte of
    # block 2, one reaching a single byte into block 4. Aligned to 32 bytes so that no two
    # segments share a programming unit of any family.
    segments = [(base + 0x20, pattern(0x200, 1)),
                (base + 0x400, pattern(0x80, 2)),
                (base + B - 0x40, pattern(0x80, 3)),
                (base + 3 * B - 0x80, pattern(0x80, 4)),
                (base + 4 * B - 0x40, pattern(0x41, 5))]
    span = 5 * B
    hex_path = os.path.join(work, "image.hex")
    write_hex(hex_path, segments, shuffle_seed=7)
    crc = "%04X" % image_crc(segments)

    r = bench.vexlo(loader, "erase")
    c.ok_line(r, "Flash-память успешно очищена")

    # Without the skip, as before it: the erase tracker alone decides.
    log = os.path.join(work, "program.log")
    r = bench.vexlo(loader, "program", "-i", hex_path, "--no-skip", sim_options=["--log", log])
    c.check("INFO: CRC файла=0x" + crc in r.out, "program shows the file's CRC " + crc, r)
    c.ok_line(r, "ПО успешно загружено")
    erased = erase_sequence(log, loader)
    c.check(erased == [0, 1, 2, 3, 4], "each of blocks 0..4 erased once, in segment order (got %r)" % erased)

    r = bench.vexlo(loader, "verify", "-i", hex_path)
    c.ok_line(r, "Данные совпадают! CRC=0x" + crc)

    r, memory = bench.read_flash(loader, base, span)
    got, complete = dump(memory, base, span)
    c.check(r.code == 0 and complete and got == expected_bytes(segments, base, span),
            "read-back of the programmed range equals the image with 0xFF between", r)

    check_skip(bench, loader, c, work, segments)

    # One byte of a segment changed on the chip: the mismatch text, exit 1.
    spoil_flash_byte(bench.state, B - 0x40 + 5)
    r = bench.vexlo(loader, "verify", "-i", hex_path)
    c.error_line(r, "Данные различаются! CRC=0x")

    r = bench.vexlo(loader, "erase")
    c.ok_line(r, "Flash-память успешно очищена")
    r, memory = bench.read_flash(loader, base, loader.size)
    got, complete = dump(memory, base, loader.size)
    c.check(r.code == 0 and complete and got == b"\xff" * loader.size, "the whole flash reads 0xFF after erase", r)

    # ELF with program headers out of address order.
    elf_segments = [(base + 2 * B + 0x40, pattern(0x180, 4)), (base + 0x60, pattern(0x120, 5))]
    elf_path = os.path.join(work, "image.elf")
    write_elf(elf_path, elf_segments, entry=base + 0x61)
    elf_crc = "%04X" % image_crc(elf_segments)
    log = os.path.join(work, "blank.log")
    r = bench.vexlo(loader, "program", "-i", elf_path, sim_options=["--log", log])
    c.check("INFO: CRC файла=0x" + elf_crc in r.out, "program shows the ELF's CRC", r)
    c.ok_line(r, "ПО успешно загружено")
    c.check(erase_sequence(log, loader) == [], "blank blocks are written without an erase")
    r = bench.vexlo(loader, "verify", "-i", elf_path)
    c.ok_line(r, "Данные совпадают! CRC=0x" + elf_crc)

    if loader.offers("--info_memory"):
        # Boot-area families keep block 0's information pages for the boot area; the families
        # with a factory sector keep every sector-0 word: leave those words erased in the image.
        offset = 0x8000 + 0x40 if loader.offers("--restore_boot") else 0x100
        info = bytearray(pattern(0x100, 6))
        for i in range(0, len(info), 16):
            info[i:i + 4] = b"\xff\xff\xff\xff"
        info_segments = [(base + offset, bytes(info))]
        info_path = os.path.join(work, "info.hex")
        write_hex(info_path, info_segments)
        r = bench.vexlo(loader, "program", "-i", info_path, "-e", "--info_memory")
        c.ok_line(r, "ПО успешно загружено")
        r = bench.vexlo(loader, "verify", "-i", info_path, "-e", "--info_memory")
        c.ok_line(r, "Данные совпадают! CRC=0x%04X" % image_crc(info_segments))
        r, memory = bench.read_flash(loader, base + offset, 0x100)
        got, complete = dump(memory, base + offset, 0x100)
        c.check(r.code == 0 and got != bytes(info), "main flash does not hold the information-memory image", r)

    c.finish()


if __name__ == "__main__":
    main()
