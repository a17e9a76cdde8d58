#!/usr/bin/env python3
"""Bad input and interruptions through the command line on the virtual probe: HEX files with
other line ends, stray lines, a missing end-of-file record or unsupported records; ELF files cut
short, of another class, byte order or machine, or with more file bytes than memory bytes; output files
that cannot be written whole (a file size limit among them); output into a pipe whose reader
has gone; an input that is a FIFO; a stop signal while the main thread is
blocked; two processes on one probe. Each case gets its exact last line and exit code, leaves
no output file where none may be, and the chip then takes the next command as before."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (PACE_US, PACED, Bench, Checker, Loader, data_exchanges, image_crc, pattern,  # noqa: E402
                      private_program, read_hex, test_arguments, write_elf, write_hex)

# A stop must end the process within this, even with the main thread blocked (the handler
# gives the main thread 5 s to take the stop).
STOP_BOUND_S = 8.0
# The event script that blocks the main thread runs up to its limit of 30 s.
SCRIPT_LIMIT_S = 30.0


def last_line(text):
    lines = [line for line in text.split("\n") if line]
    return lines[-1] if lines else ""


def files_in(folder):
    return sorted(os.listdir(folder))


def main():
    args = test_arguments("FlashAzurin", "azurin")
    work = tempfile.mkdtemp(prefix="vexlo-e2e-bad-input-")
    loader = Loader(args.build, args.loader)
    bench = Bench(args.source, args.build, work, args.model)
    c = Checker("bad input")

    segments = [(loader.base + 0x100, pattern(0x300, 21)), (loader.base + 0x1000, pattern(0x40, 22))]
    good = os.path.join(work, "good.hex")
    write_hex(good, segments)
    good_crc = "%04X" % image_crc(segments)

    def ends(result, line, code, what):
        return c.check(result.code == code and last_line(result.err if code else result.out) == line,
                       "%s: exit %d and last line %r" % (what, code, line), result)

    def chip_holds_good(after):
        r = bench.vexlo(loader, "verify", "-i", good)
        c.ok_line(r, "Данные совпадают! CRC=0x" + good_crc) or print("(after %s)" % after)

    r = bench.vexlo(loader, "program", "-i", good)
    c.ok_line(r, "ПО успешно загружено")

    # ---- HEX files ----------------------------------------------------------------------------
    records = []
    with open(good) as f:
        records = [line.strip() for line in f if line.strip()]

    def hex_file(name, text):
        path = os.path.join(work, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    # CR-only line ends: every record is used, not only the first.
    cr_only = hex_file("cr_only.hex", "\r".join(records) + "\r")
    r = bench.vexlo(loader, "verify", "-i", cr_only)
    ends(r, "OK: Данные совпадают! CRC=0x" + good_crc, 0, "CR-only verify")
    r = bench.vexlo(loader, "program", "-i", cr_only)
    ends(r, "OK: ПО успешно загружено", 0, "CR-only program")
    r, back = bench.read_flash(loader, segments[0][0], len(segments[0][1]))
    c.check(bytes(back.get(segments[0][0] + i, -1) for i in range(len(segments[0][1]))) == segments[0][1],
            "a CR-only file is programmed whole", r)

    def spoilt_checksum(record):
        return record[:-2] + "%02X" % ((int(record[-2:], 16) + 1) & 0xFF)

    refusals = [
        ("no_colon.hex", "\n".join(records[:3] + [records[3][1:]] + records[4:]) + "\n",
         "ERROR: Ошибка в hex-файле: строка 4 не является записью"),
        ("truncated.hex", "\n".join(records[:-1]) + "\n",
         "ERROR: Ошибка в hex-файле: нет записи конца файла, файл может быть обрезан"),
        ("cut_mid_record.hex", "\n".join(records[:5]) + "\n" + records[5][:20],
         "ERROR: Ошибка в hex-файле: повреждённая запись в строке 6"),
        ("empty.hex", "", "ERROR: Ошибка в hex-файле: файл пуст"),
        ("type02.hex", ":020000021000EC\n" + "\n".join(records) + "\n",
         "ERROR: Ошибка в hex-файле: неподдерживаемый тип записи 02 в строке 1"),
        ("type06.hex", "\n".join(records[:2]) + "\n:00000006FA\n" + "\n".join(records[2:]) + "\n",
         "ERROR: Ошибка в hex-файле: неподдерживаемый тип записи 06 в строке 3"),
        ("checksum.hex", "\n".join(records[:2] + [spoilt_checksum(records[2])] + records[3:]) + "\n",
         "ERROR: Ошибка контрольной суммы в файле, строка 3"),
    ]
    for name, text, line in refusals:
        for command in ("program", "verify"):
            r = bench.vexlo(loader, command, "-i", hex_file(name, text))
            ends(r, line, 2, "%s %s" % (command, name))
    chip_holds_good("refused HEX files")

    # ---- ELF files: each fault of the file refused with its own reason, the chip untouched -------
    good_elf = os.path.join(work, "good.elf")
    write_elf(good_elf, segments)
    with open(good_elf, "rb") as f:
        elf = f.read()
    first_data = 52 + 32 * len(segments)  # the first segment's bytes follow the program headers

    def patched(offset, value, fmt):
        data = bytearray(elf)
        struct.pack_into(fmt, data, offset, value)
        return bytes(data)

    prefix = "ERROR: Ошибка в ELF-файле: "
    elf_refusals = [
        ("cut_in_header.elf", elf[:30], prefix + "файл обрезан, его заголовки неполны"),
        ("cut_in_headers.elf", elf[:60], prefix + "файл обрезан, его заголовки неполны"),
        ("cut_in_data.elf", elf[:first_data + 0x100],
         prefix + "данные сегмента 0x%08X лежат за концом файла, файл может быть обрезан" % segments[0][0]),
        ("elf64.elf", patched(4, 2, "B"), prefix + "файл 64-битный, нужен 32-битный"),
        ("big_endian.elf", patched(5, 2, "B"), prefix + "порядок байтов старшим вперёд, нужен младшим вперёд"),
        ("x86.elf", patched(18, 3, "<H"), prefix + "программа не для процессора Arm (машина 3)"),
        ("filesz_over_memsz.elf", patched(52 + 20, 0x10, "<I"),
         prefix + "сегмент 0x%08X занимает в файле %d байт, больше, чем в памяти (16 байт)"
         % (segments[0][0], len(segments[0][1]))),
    ]
    r = bench.vexlo(loader, "verify", "-i", good_elf)
    ends(r, "OK: Данные совпадают! CRC=0x" + good_crc, 0, "the unchanged ELF file")
    for name, data, line in elf_refusals:
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        for command in ("program", "verify"):
            r = bench.vexlo(loader, command, "-i", path)
            ends(r, line, 2, "%s %s" % (command, name))
    chip_holds_good("refused ELF files")

    # A zero-length data record among the others carries nothing (it is no overlap), and
    # objcopy's own HEX with its start segment address record programs as it is.
    with_empty = hex_file("zero_length.hex", "\n".join(records[:3] + [":00010000FF"] + records[3:]) + "\n")
    r = bench.vexlo(loader, "verify", "-i", with_empty)
    ends(r, "OK: Данные совпадают! CRC=0x" + good_crc, 0, "zero-length data record")
    example = os.path.join(args.build, "examples", "itm_hello_%s.hex" % args.model)
    if os.path.exists(example):
        with open(example) as f:
            c.check(":04000003" in f.read(), "objcopy wrote a start segment address record")
        r = bench.vexlo(loader, "program", "-i", example)
        ends(r, "OK: ПО успешно загружено", 0, "objcopy HEX program")
        r = bench.vexlo(loader, "verify", "-i", example)
        c.ok_line(r, "Данные совпадают!")
    r = bench.vexlo(loader, "program", "-i", good)
    c.ok_line(r, "ПО успешно загружено")

    # ---- -o: output files -----------------------------------------------------------------------
    out_dir = os.path.join(work, "out")
    os.mkdir(out_dir)
    dump = os.path.join(out_dir, "dump.hex")
    earlier = "an earlier dump\n"
    read_range = ["-a", "0x%08X" % segments[0][0], "-s", "2048"]
    for target, line in (("/dev/full", "ERROR: Не удалось сохранить данные в файл /dev/full: это не обычный файл"),
                         ("/proc/version", "ERROR: Не удалось сохранить данные в файл /proc/version")):
        r = bench.vexlo(loader, "read", *read_range, "-o", target)
        ends(r, line, 1, "read to " + target)
    # The result is what happened, whatever the path says: reads into folders that do not exist,
    # named with the success texts' words in any letter case, or holding a line feed that must
    # not start a line of its own.
    for folder in ("Сохранено", "УСПЕШНО ЗАГРУЖЕНО", "данные совпадают", "Flash-память Успешно Очищена",
                   "x\nOK: ПО успешно загружено"):
        path = os.path.join(out_dir, folder, "dump.hex")
        r = bench.vexlo(loader, "read", *read_range, "-o", path)
        ends(r, "ERROR: Не удалось сохранить данные в файл " + path.replace("\n", "\\n"), 1,
             "read into %r" % path)
        c.check(not any(line.startswith("OK:") for line in r.out.splitlines() + r.err.splitlines()),
                "no line of the read into %r is an OK line" % path, r)
    c.check(files_in(out_dir) == [], "failed reads leave nothing: %s" % files_in(out_dir))
    # A nearly full disk: the file size limit makes the writes fail part way, as ENOSPC would
    # (the limit's signal ends no task).
    with open(dump, "w") as f:
        f.write(earlier)
    limited = "ulimit -f 4; exec \"$@\""
    r = bench.with_sim(["sh", "-c", limited, "sh", bench.program, "-l", loader.name, "-c", "read", *read_range,
                        "-o", dump])
    ends(r, "ERROR: Не удалось сохранить данные в файл " + dump, 1, "read to a disk that fills up")
    with open(dump) as f:
        c.check(f.read() == earlier, "a failed write leaves the earlier file as it was")
    c.check(files_in(out_dir) == ["dump.hex"], "no temporary file is left: %s" % files_in(out_dir))
    # The probe vanishes in the middle of the read (halfway through the exchanges that bring
    # data back in a fault-free read of the same range): no file, the earlier one kept.
    log = os.path.join(work, "read.log")
    bench.vexlo(loader, "read", *read_range, "-o", os.path.join(work, "measured.hex"), sim_options=["--log", log])
    reads = data_exchanges(log)
    middle = reads[len(reads) // 2] if reads else 0
    c.check(len(reads) > 2, "the read brings data back over several exchanges (%r)" % reads)
    r = bench.vexlo(loader, "read", *read_range, "-o", dump, sim_options=["--fault", "vanish:%d" % middle])
    c.check(r.code != 0 and "OK: " not in r.out, "a read cut short by a lost probe fails", r)
    with open(dump) as f:
        c.check(f.read() == earlier, "a read cut short leaves the earlier file as it was")
    c.check(files_in(out_dir) == ["dump.hex"], "no partial file is left: %s" % files_in(out_dir))
    # A size in hexadecimal; the read then replaces the earlier file whole.
    r = bench.vexlo(loader, "read", "-a", "0x%X" % segments[0][0], "-s", "0x100", "-o", dump)
    ends(r, "OK: Сохранено 256 байт данных CRC=0x%04X" % image_crc([(0, segments[0][1][:256])]), 0,
         "read with a hexadecimal size")
    back = read_hex(dump)
    c.check(bytes(back.get(segments[0][0] + i, -1) for i in range(256)) == segments[0][1][:256],
            "the saved file holds the range read")
    c.check(files_in(out_dir) == ["dump.hex"], "only the saved file: %s" % files_in(out_dir))
    # Argument errors leave no file behind.
    for bad in (["-a", "zz", "-s", "16"], ["-a", "0x1FFFFFFFF", "-s", "16"], ["-a", "0", "-s", "-16"]):
        fresh = os.path.join(out_dir, "never.hex")
        r = bench.vexlo(loader, "read", *bad, "-o", fresh)
        c.check(r.code == 2 and last_line(r.err).startswith("ERROR: invalid --") and not os.path.exists(fresh),
                "argument error %s: exit 2, no file" % " ".join(bad), r)

    # ---- output into a pipe whose reader has gone: the task goes on to its end ----------------
    # head ends after the first line; the program, paced as on a real probe, is still writing.
    code_file = os.path.join(work, "code")
    piped = "(\"$@\"; echo $? > \"%s\") | head -1" % code_file
    r = bench.with_sim(["sh", "-c", piped, "sh", bench.program, "-l", loader.name, "-c", "program", "-i", good,
                        "--no-skip"], sim_options=["--pace-us", "300"])
    with open(code_file) as f:
        code = f.read().strip()
    c.check(r.out == "INFO: CRC файла=0x%s\n" % good_crc and code == "0",
            "a program piped into head -1 ends with its own exit code 0 (got %s)" % code, r)
    chip_holds_good("a program piped into head -1")

    # ---- -i naming a FIFO: refused at once instead of waiting for a writer ---------------------
    fifo = os.path.join(work, "firmware.hex")
    os.mkfifo(fifo)
    started = time.monotonic()
    r = bench.vexlo(loader, "program", "-i", fifo, timeout=STOP_BOUND_S * 2)
    ends(r, "ERROR: Не удалось открыть файл: %s не является обычным файлом" % fifo, 2, "a FIFO as input")
    c.check(time.monotonic() - started < STOP_BOUND_S, "the FIFO is refused without waiting")
    chip_holds_good("a FIFO as input")

    # ---- a stop signal while the main thread is blocked (an event script that never returns) ---
    program, folder = private_program(args.build, work)
    with open(os.path.join(folder, "chip_id.js"), "w") as f:
        f.write("for (;;) {}\n")
    blocked = Bench(args.source, args.build, work, args.model, program=program)
    script = "\"$0\" -l %s -c erase & pid=$!; sleep 1; kill -TERM $pid; wait $pid" % loader.name
    started = time.monotonic()
    r = blocked.with_sim(["sh", "-c", script, program], sim_options=PACED, timeout=SCRIPT_LIMIT_S * 2)
    elapsed = time.monotonic() - started
    ends(r, "ERROR: command interrupted", 2, "SIGTERM with the main thread blocked")
    c.check(elapsed < 1 + STOP_BOUND_S, "the process ended %.1f s after the signal" % (elapsed - 1))
    chip_holds_good("a stop with the main thread blocked")

    # ---- two processes on one probe: the second is refused and touches nothing ----------------
    # The probe paced: the first read lasts seconds after its first progress line, however fast
    # the machine, so the second process surely comes while it runs.
    a_out = os.path.join(work, "a.out")
    a_dump = os.path.join(work, "a.hex")
    # The first reads the whole flash (a read through the loader stays inside it), paced three
    # times slower than the other cases (about 4 s for its 1300 exchanges).
    two = ("\"$0\" -l {l} -c read -a {a} -s {s} -o \"$1\" > \"$2\" 2>&1 & pid=$!; "
           "while ! grep -q PROGRESS \"$2\"; do kill -0 $pid || break; sleep 0.05; done; "
           "\"$0\" -l {l} -c erase; echo \"second: $?\"; wait $pid; echo \"first: $?\"").format(
               l=loader.name, a="0x%08X" % loader.base, s=loader.size)
    r = bench.with_sim(["sh", "-c", two, bench.program, a_dump, a_out],
                       sim_options=["--pace-us", str(3 * PACE_US)])
    with open(a_out) as f:
        first = f.read()
    c.check("ERROR: Программатор занят: с ним работает другая программа\n" in r.err and "second: 2" in r.out,
            "the second process is refused as busy, exit 2", r)
    c.check("first: 0" in r.out and last_line(first).startswith("OK: Сохранено %d байт" % loader.size),
            "the first process is not disturbed:\n" + first, r)
    chip_holds_good("two processes on one probe")
    r = bench.vexlo(loader, "erase")
    c.ok_line(r, "Flash-память успешно очищена")

    shutil.rmtree(work, ignore_errors=True) if not c.failures else print("work folder kept:", work)
    c.finish()


if __name__ == "__main__":
    main()
