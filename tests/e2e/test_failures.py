#!/usr/bin/env python3
"""Failure paths through the command line, each with its message and exit code, and the next
command succeeding on the same chip: probe missing, target not answering, a core that never
halts, SYSRESETREQ stuck, a loader that never reaches FlashBreak, the probe unplugged in the
middle of programming, a wrong loader for the chip, loader arguments that do not fit, an output
file that cannot be written; and a firmware file named *.HEX that programs and verifies."""

import os
import re
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (Bench, Checker, Loader, elf_entry, image_crc, patch_elf_halfword, pattern,  # noqa: E402
                      private_program, rename_elf_symbol, test_arguments, write_hex)

THUMB_BRANCH_TO_SELF = 0xE7FE
LOADER_TIMEOUT_S = 8.0


def debug_log(work):
    with open(os.path.join(work, "logFile.txt"), encoding="utf-8", errors="replace") as f:
        return f.read()


def main():
    args = test_arguments("FlashIltram", "iltram", [("--wrong-loader", "FlashKelmot")])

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
    # A missing probe and a target that does not answer are connection failures: exit code 2.
    for fault, text in cases:
        r = bench.vexlo(loader, "program", "-i", image, sim_options=["--fault", fault])
        c.error_line(r, text, 2 if fault in ("no-probe", "no-target") else 1)
        recovers(fault)

    # The probe leaves the bus in the middle of the first loader writes (the chip holds the
    # image, so only without the skip are there writes).
    r = bench.vexlo(loader, "program", "-i", image, "--no-skip", sim_options=["--fault", "vanish:400"])
    c.flash_failure(r, "Не удалось выполнить команду: связь с программатором потеряна", 2)
    c.check("OK: " not in r.out, "unplugged probe: no OK", r)
    recovers("vanish")

    # Loaders that cannot serve: each case is a private copy of the program whose loader folder
    # holds a changed image or description.
    program, folder = private_program(args.build, work)
    elf = os.path.join(folder, args.loader + ".elf")
    description = os.path.join(folder, args.loader + ".flash")
    pristine_elf, pristine_description = elf + ".orig", description + ".orig"
    shutil.copy2(elf, pristine_elf)
    shutil.copy2(description, pristine_description)
    changed = Bench(args.source, args.build, work, args.model, program=program)

    def restore():
        shutil.copy2(pristine_elf, elf)
        shutil.copy2(pristine_description, description)

    # Init never reaches FlashBreak: the call gives up after 8000 ms; a verify through the
    # loader (of the information memory: main flash is verified without it) then reports a
    # mismatch (nothing was read) instead of comparing stale data.
    patch_elf_halfword(elf, elf_entry(elf) & ~1, THUMB_BRANCH_TO_SELF)
    started = time.monotonic()
    r = changed.vexlo(loader, "program", "-i", image)
    elapsed = time.monotonic() - started
    c.flash_failure(r, "Не удалось инициализировать загрузчик Flash-памяти")
    c.check(elapsed > LOADER_TIMEOUT_S, "the loader call waited its 8000 ms (%.1f s)" % elapsed)
    r = changed.vexlo(loader, "erase")
    c.error_line(r, "Выбран неверный загрузчик!")
    info_image = os.path.join(work, "info.hex")
    write_hex(info_image, [(loader.base + 0x100, pattern(0x100, 13))])
    r = changed.vexlo(loader, "verify", "-i", info_image, "-e", "--info_memory")
    c.error_line(r, "Данные различаются!")
    restore()
    recovers("a hung loader")

    # An image without its parameter block, or without the write entry: refused, no call made.
    first_segment = "сегмент 0x%08X (%d байт)" % (segments[0][0], len(segments[0][1]))
    refusals = (("theFlashParams", "theFlashParamZ", "Loader image lacks theFlashParams",
                 "Не удалось разместить загрузчик Flash-памяти в ОЗУ"),
                ("FlashWriteEntry", "FlashWriteEntrZ", "FlashWriteEntry function missing",
                 "Не удалось записать данные во Flash-память: " + first_segment))
    for symbol, renamed, log_line, cause in refusals:
        rename_elf_symbol(elf, symbol, renamed)
        r = changed.vexlo(loader, "program", "-i", image, "-d", "--no-skip")
        c.flash_failure(r, cause)
        c.check(log_line in debug_log(work), "the log names the refusal: " + log_line)
        restore()
    # A page larger than the loader's buffer: no whole page fits, so the loader cannot read.
    with open(description) as f:
        text = f.read()
    with open(description, "w") as f:
        f.write(re.sub(r"<page>\d+</page>", "<page>65536</page>", text))
    r = changed.vexlo(loader, "program", "-i", image, "-d")
    c.flash_failure(r, "Не удалось разместить загрузчик Flash-памяти в ОЗУ")
    c.check("does not fit the loader buffer" in debug_log(work), "the log names the page refusal")
    restore()
    recovers("loaders that cannot serve")

    # Descriptions that cannot be used are refused while scanning, each with a message naming
    # the file and the fault; the list of the usable ones comes before the result line. A
    # description of no blocks would send flash data down the RAM path.
    kelmot_description = os.path.join(folder, "FlashKelmot.flash")
    with open(kelmot_description) as f:
        kelmot_text = f.read()
    kelmot = Bench(args.source, args.build, work, "kelmot", program=program)
    faults = (("no blocks", re.sub(r"<block>[^<]*</block>", "", kelmot_text), "нет ни одной группы блоков"),
              ("zero blocks", re.sub(r"<block>\d+ ", "<block>0 ", kelmot_text),
               "группа блоков 1: число или размер блоков не задан или равен 0"),
              ("no closing tag", kelmot_text[:kelmot_text.rindex("</")], "файл обрывается: нет закрывающего тега"))
    for what, text, fault in faults:
        with open(kelmot_description, "w") as f:
            f.write(text)
        for command, options in (("erase", []), ("program", ["-i", image])):
            r = kelmot.vexlo(Loader(args.build, "FlashKelmot"), command, *options)
            lines = r.err.splitlines()
            c.check(r.code == 2 and r.out == "" and lines[0] == "MESSAGE: Описание загрузчика %s не используется: %s"
                    % (os.path.realpath(kelmot_description), fault) and lines[1].startswith("Available loaders")
                    and lines[-1] == "ERROR: loader 'FlashKelmot' not found.",
                    "%s of a description with %s: refused with its cause, the result last" % (command, what), r)
    with open(kelmot_description, "w") as f:
        f.write(kelmot_text)

    # Data reaching past the described blocks: refused with the range before the loader runs.
    past_end = os.path.join(work, "past_end.hex")
    end = loader.base + loader.size
    write_hex(past_end, [(end - 0x10, pattern(0x20, 14))])
    r = bench.vexlo(loader, "program", "-i", past_end, "-d")
    c.error_line(r, "Не удалось начать: данные 0x%08X–0x%08X не помещаются в Flash-память 0x%08X–0x%08X"
                 % (end - 0x10, end + 0xF, loader.base, end - 1))
    c.check(">> Flash init" not in debug_log(work), "the loader is not started for a refused image")
    recovers("data past the flash")

    # A loader of another family: its flash lies elsewhere, and the image lies outside that
    # chip's flash and RAM: refused before anything is written.
    wrong = Loader(args.build, args.wrong_loader)
    r = bench.vexlo(wrong, "program", "-i", image)
    c.error_line(r, "Не удалось начать: данные 0x%08X–0x%08X не помещаются в память микроконтроллера: "
                 "Flash-память 0x%08X–0x%08X, ОЗУ %s" % (segments[0][0], segments[0][0] + len(segments[0][1]) - 1,
                                                         wrong.base, wrong.base + wrong.size - 1, wrong.ram_text()))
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
