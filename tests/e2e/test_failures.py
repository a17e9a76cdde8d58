#!/usr/bin/env python3
"""Failure paths through the command line, each with its message and exit code, and the next
command succeeding on the same chip: probe missing, target not answering, a core that never
halts, SYSRESETREQ stuck, a loader that never reaches FlashBreak, the probe unplugged in the
middle of programming, a wrong loader for the chip, loader arguments that do not fit, an output
file that cannot be written; and a firmware file named *.HEX that programs and verifies."""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (Bench, Checker, Loader, elf_entry, image_crc, patch_elf_halfword, pattern,  # noqa: E402
                      private_program, write_hex)

THUMB_BRANCH_TO_SELF = 0xE7FE
LOADER_TIMEOUT_S = 8.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--loader", default="FlashIltram")
    ap.add_argument("--model", default="iltram")
    ap.add_argument("--wrong-loader", default="FlashKelmot")
    args = ap.parse_args()
    args.source, args.build = os.path.abspath(args.source), os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="vexlo-e2e-failures-")
    loader = Loader(args.build, args.loader)
    bench = Bench(args.source, args.build, work, args.model)
    c = Checker("failure paths")
    segments = [(loader.base + 0x40, pattern(0x1800, 11)), (loader.base + 0x3000, pattern(0x100, 12))]
    image = os.path.join(work, "FIRMWARE.HEX")
    write_hex(image, segments, shuffle_seed=3)
    crc = "%04X" % image_crc(segments)

    def recovers(after):
        r = bench.vexlo(loader, "program", "-i", image)
        c.ok_line(r, "ПО успешно загружено") or print("(after %s)" % after)
        r = bench.vexlo(loader, "verify", "-i", image)
        c.ok_line(r, "Данные совпадают! CRC=0x" + crc) or print("(after %s)" % after)

    # An upper-case suffix is read as HEX by program and verify alike.
    recovers("nothing")

    cases = [
        ("no-probe", "Программатор не найден"),
        ("no-target", "Не удалось подключиться к микроконтроллеру"),
        ("no-halt", "Не удалось остановить ядро"),
        ("reset-stuck", "Не удалось произвести сброс ядра"),
    ]
    for fault, text in cases:
        r = bench.vexlo(loader, "program", "-i", image, sim_options=["--fault", fault])
        c.error_line(r, text)
        recovers(fault)

    # The probe leaves the bus in the middle of the first loader writes.
    r = bench.vexlo(loader, "program", "-i", image, sim_options=["--fault", "vanish:400"])
    c.check(r.code == 1 and "ERROR: " in r.err and "OK: " not in r.out, "unplugged probe: an error, exit 1", r)
    recovers("vanish")

    # A loader whose init never reaches FlashBreak: the call gives up after 8000 ms.
    program, folder = private_program(args.build, work)
    hung = os.path.join(folder, args.loader + ".elf")
    patch_elf_halfword(hung, elf_entry(hung) & ~1, THUMB_BRANCH_TO_SELF)
    stuck = Bench(args.source, args.build, work, args.model, program=program)
    started = time.monotonic()
    r = stuck.vexlo(loader, "program", "-i", image)
    elapsed = time.monotonic() - started
    c.error_line(r, "Выбран неверный загрузчик!")
    c.check(elapsed > LOADER_TIMEOUT_S, "the loader call waited its 8000 ms (%.1f s)" % elapsed)
    r = stuck.vexlo(loader, "erase")
    c.error_line(r, "Выбран неверный загрузчик!")
    shutil.rmtree(folder)
    recovers("a hung loader")

    # A loader of another family: its flash lies elsewhere, so the image goes to RAM writes
    # that do not take, and nothing is started.
    wrong = Loader(args.build, args.wrong_loader)
    r = bench.vexlo(wrong, "program", "-i", image)
    c.error_line(r, "Программа загрузилась некорректно")
    c.check("ПО успешно загружено" not in r.out, "nothing is reported as loaded", r)
    recovers("a wrong loader")

    # A chip whose flash holds a reset vector without the Thumb bit: after the reset the core
    # is not in Thumb state, and the loader calls must still run.
    no_thumb = os.path.join(work, "no_thumb.hex")
    write_hex(no_thumb, [(loader.base, struct.pack("<II", 0x20001000, 0x00000100) + pattern(0x38, 13))])
    r = bench.vexlo(loader, "program", "-i", no_thumb)
    c.ok_line(r, "ПО успешно загружено")
    r = bench.vexlo(loader, "verify", "-i", no_thumb)
    c.ok_line(r, "Данные совпадают!")
    recovers("a reset vector without the Thumb bit")

    r = bench.vexlo(loader, "program", "-i", image, "-e", "a b c d e f")
    c.error_line(r, "Не удалось передать аргументы загрузчику")
    r = bench.vexlo(loader, "program", "-i", image, "-e", "--" + "x" * 70)
    c.error_line(r, "Не удалось передать аргументы загрузчику")

    r = bench.vexlo(loader, "read", "-a", "0x%08X" % loader.base, "-s", "64", "-o",
                    os.path.join(work, "missing-folder", "out.hex"))
    c.error_line(r, "Не удалось сохранить данные в файл")
    recovers("an unwritable output file")

    c.finish()


if __name__ == "__main__":
    main()
