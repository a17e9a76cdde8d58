#!/usr/bin/env python3
"""The file forms and habits of embedded developers, through the real command line on one
loader's chip:

- a program built with the Arm toolchain, converted by objcopy to a raw binary, S-records and
  S3-only S-records under an .s19 name, and to Intel HEX under a .Hex name: each programmed on a
  fresh chip and verified with the original ELF;
- reads of a range to .bin and .srec equal to objcopy's conversion of the same bytes, and a read
  of the whole main flash without an address or a size;
- an erase of one block's range that leaves its neighbours as they were, and one refused in the
  information memory;
- a one-byte difference named by its address, the file's byte and the chip's, and of two the
  lower one;
- S-record files refused naming their line: a wrong checksum, a wrong count, an unknown type."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (Bench, Checker, Loader, pattern, spoil_flash_byte, test_arguments, write_elf,  # noqa: E402
                      write_hex)
from crc_xmodem import crc16  # noqa: E402

OBJCOPY = "arm-none-eabi-objcopy"
READ_START = 0x10      # a range that starts and ends off the 16-byte record grid
READ_SIZE = 0x2E5


def objcopy(*args):
    subprocess.run([OBJCOPY] + list(args), check=True)


def read_srec(path):
    """{address: byte} of the data records, and the record types in file order."""
    memory = {}
    types = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            kind = line[1]
            raw = bytes.fromhex(line[2:])
            assert sum(raw) & 0xFF == 0xFF, "bad checksum in " + line
            types.append("S" + kind)
            width = {"1": 2, "2": 3, "3": 4}.get(kind)
            if width:
                address = int.from_bytes(raw[1:1 + width], "big")
                for i, b in enumerate(raw[1 + width:-1]):
                    memory[address + i] = b
    return memory, types


def srec_record(kind, address, data, width, checksum_error=0):
    body = bytes([width + len(data) + 1]) + address.to_bytes(width, "big") + data
    return "S%s%s%02X" % (kind, body.hex().upper(), (~sum(body) + checksum_error) & 0xFF)


def program_forms(c, bench, loader, elf, work):
    """Each form objcopy writes is programmed on a new chip, then verified with the ELF it came
    from."""
    forms = [("firmware.bin", ["-O", "binary"], ["-a", "0x%08X" % loader.base]),
             ("firmware.srec", ["-O", "srec"], []),
             ("firmware.s19", ["-O", "srec", "--srec-forceS3"], []),
             ("firmware.Hex", ["-O", "ihex"], [])]
    for name, convert, options in forms:
        path = os.path.join(work, name)
        objcopy(*convert, elf, path)
        bench.fresh_state("program-" + name)
        r = bench.vexlo(loader, "program", "-i", path, *options)
        c.ok_line(r, "ПО успешно загружено")
        crc = [line for line in r.out.splitlines() if line.startswith("INFO: CRC файла=0x")]
        c.check(len(crc) == 1, name + ": one CRC line", r)
        r = bench.vexlo(loader, "verify", "-i", elf)
        c.ok_line(r, "Данные совпадают! CRC=0x")
        c.check(crc and crc[0][-4:] in r.out, name + ": the file's CRC is the ELF's", r)


def reads(c, bench, loader, elf, image, work):
    """Reads of a new chip holding the ELF: a range to .bin and to .srec, and the whole main flash
    without -a and -s."""
    bench.fresh_state("reads")
    c.ok_line(bench.vexlo(loader, "program", "-i", elf), "ПО успешно загружено")
    flash = image + b"\xff" * (loader.size - len(image))
    start = loader.base + READ_START
    expected = flash[READ_START:READ_START + READ_SIZE]

    out = os.path.join(work, "range.bin")
    r = bench.vexlo(loader, "read", "-a", "0x%X" % start, "-s", str(READ_SIZE), "-o", out)
    c.ok_line(r, "Сохранено %d байт данных CRC=0x%04X" % (READ_SIZE, crc16(expected)))
    with open(out, "rb") as f:
        c.check(f.read() == expected, "the .bin read holds the raw bytes of the range")

    # objcopy's S-records of the same bytes, and ours read back by objcopy: the same data.
    theirs = os.path.join(work, "objcopy.srec")
    with open(os.path.join(work, "expected.bin"), "wb") as f:
        f.write(expected)
    objcopy("-I", "binary", "-O", "srec", "--srec-forceS3", "--change-addresses", "0x%X" % start,
            os.path.join(work, "expected.bin"), theirs)
    ours = os.path.join(work, "range.srec")
    r = bench.vexlo(loader, "read", "-a", "0x%X" % start, "-s", str(READ_SIZE), "-o", ours)
    c.ok_line(r, "Сохранено %d байт данных" % READ_SIZE)
    ours_data, types = read_srec(ours)
    theirs_data, _ = read_srec(theirs)
    c.check(ours_data == theirs_data, "the .srec read holds objcopy's data of the range")
    c.check(types[0] == "S0" and types[-1] == "S7" and set(types[1:-1]) == {"S3"},
            "the .srec read is S3 records with an S7: %s" % sorted(set(types)))
    back = os.path.join(work, "back.bin")
    objcopy("-I", "srec", "-O", "binary", ours, back)
    with open(back, "rb") as f:
        c.check(f.read() == expected, "objcopy reads the .srec back to the same bytes")

    out = os.path.join(work, "whole.bin")
    r = bench.vexlo(loader, "read", "-o", out)
    c.ok_line(r, "Сохранено %d байт данных CRC=0x%04X" % (loader.size, crc16(flash)))
    with open(out, "rb") as f:
        c.check(f.read() == flash, "a read without -a and -s is the whole main flash")


def erase_range(c, bench, loader, work):
    """Blocks 0..2 hold patterns; an erase of a range inside block 1 clears block 1 only."""
    bench.fresh_state("erase")
    blocks = [(loader.block_start(i), pattern(loader.blocks[i], 20 + i)) for i in range(3)]
    path = os.path.join(work, "three_blocks.hex")
    write_hex(path, blocks)
    c.ok_line(bench.vexlo(loader, "program", "-i", path), "ПО успешно загружено")
    first = loader.block_start(1)
    last = loader.block_start(2) - 1
    r = bench.vexlo(loader, "erase", "-a", "0x%X" % (first + 0x10), "-s", "32")
    named = "блок 1 (0x%08X–0x%08X)" % (first, last)
    c.check("PROGRESS: 60% Выполняется стирание Flash-памяти: " + named in r.out, "the erase names its block", r)
    c.ok_line(r, "Flash-память успешно очищена: " + named)
    r, memory = bench.read_flash(loader, loader.base, loader.block_start(3) - loader.base)
    got = [memory.get(a) for a in range(loader.base, loader.block_start(3))]
    expected = list(blocks[0][1] + b"\xff" * loader.blocks[1] + blocks[2][1])
    c.check(r.code == 0 and got == expected, "the range's block is blank, its neighbours as they were", r)

    r = bench.vexlo(loader, "erase", "-a", "0x%X" % first, "-s", "1K", "-e", "--info_memory")
    c.error_line(r, "Не удалось начать: по диапазону стирается только основная Flash-память")


def one_byte_mismatch(c, bench, loader, elf, image, work):
    bench.fresh_state("mismatch")
    c.ok_line(bench.vexlo(loader, "program", "-i", elf), "ПО успешно загружено")
    offset = 0x26
    file_byte = image[offset]
    spoil_flash_byte(bench.state, offset)
    r = bench.vexlo(loader, "verify", "-i", elf)
    line = "MESSAGE: Первое различие по адресу 0x%08X: в файле 0x%02X, в микросхеме 0x%02X; различающихся байт: 1" \
        % (loader.base + offset, file_byte, file_byte ^ 0xFF)
    c.check(line + "\nERROR: Данные различаются! CRC=0x" in r.err and r.code == 1,
            "the mismatch is named before the result line", r)

    # Two differences in an ELF whose segments are not in address order: the lower one is named,
    # both are counted.
    high, low = loader.base + 0x300, loader.base + 0x180
    path = os.path.join(work, "two_segments.elf")
    write_elf(path, [(high, pattern(16, 30)), (low, pattern(16, 31))])
    c.ok_line(bench.vexlo(loader, "program", "-i", path), "ПО успешно загружено")
    spoil_flash_byte(bench.state, high + 2 - loader.base)
    spoil_flash_byte(bench.state, low + 5 - loader.base)
    r = bench.vexlo(loader, "verify", "-i", path)
    first = pattern(16, 31)[5]
    c.check("MESSAGE: Первое различие по адресу 0x%08X: в файле 0x%02X, в микросхеме 0x%02X; различающихся байт: 2\n"
            % (low + 5, first, first ^ 0xFF) in r.err, "the lowest difference is named, both counted", r)


def srec_refusals(c, bench, loader, work):
    bench.fresh_state("refusals")
    data = [srec_record("1", 0x100, b"abcd", 2), srec_record("1", 0x104, b"efgh", 2)]
    cases = [("bad checksum", [data[0], srec_record("1", 0x104, b"efgh", 2, 1)],
              "Ошибка контрольной суммы в файле, строка 3"),
             ("bad count", data + [srec_record("5", 3, b"", 2)],
              "Не удалось загрузить файл S-записей: запись S5/S6 в строке 4 называет 3 записей данных, а перед ней их 2"),
             ("unknown type", data + ["S4030000FC"],
              "Не удалось загрузить файл S-записей: неподдерживаемый тип записи S4 в строке 4")]
    for what, records, message in cases:
        path = os.path.join(work, what.replace(" ", "_") + ".srec")
        with open(path, "w") as f:
            f.write("\n".join([srec_record("0", 0, b"hdr", 2)] + records + ["S9030000FC"]) + "\n")
        r = bench.vexlo(loader, "program", "-i", path)
        c.error_line(r, message, code=2)
        c.check("PROGRESS" not in r.out, what + ": nothing started", r)


def main():
    args = test_arguments(extra=[("--fixtures", None)])
    work = tempfile.mkdtemp(prefix="vexlo-forms-%s-" % args.model)
    loader = Loader(args.build, args.loader)
    elf = os.path.join(os.path.abspath(args.fixtures), "placement_%s.elf" % args.model)
    # The bytes the ELF puts in flash, gaps as the erased flash holds them.
    image_path = os.path.join(work, "image.bin")
    objcopy("-O", "binary", "--gap-fill", "0xff", elf, image_path)
    with open(image_path, "rb") as f:
        image = f.read()
    bench = Bench(args.source, args.build, work, args.model)
    c = Checker(args.loader + " file forms")
    program_forms(c, bench, loader, elf, work)
    reads(c, bench, loader, elf, image, work)
    erase_range(c, bench, loader, work)
    one_byte_mismatch(c, bench, loader, elf, image, work)
    srec_refusals(c, bench, loader, work)
    c.finish()


if __name__ == "__main__":
    main()
