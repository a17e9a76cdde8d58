#!/usr/bin/env python3
"""Main flash on the bus or through the controller: on a chip of the boot-area or high-RAM group
main flash reads on the memory bus only while bit 11 of backup register 14 is set (the virtual
chip's bus shows a fixed word while it is clear). With the flag set and clear, a program (its
CRC check and, the second time, its skip check), a verify and a read give the right data and OK,
and the probe's log shows the path each took: the verify and the read place no loader while the
flag is set and read through the loader while it is clear; the loader's checksums read the bus
while it is set (short calls) and the controller while it is clear (long calls); at 1024-byte
reports the program's check reads the range back over the link only while it is set."""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (Bench, Checker, Loader, brings_data_back, image_crc, loader_symbol, pattern,  # noqa: E402
                      read_hex, test_arguments, write_hex)

# A loader call starts with its entry written to the core's PC through DCRDR.
PC_WRITE = "[W AP 0x04=0xE000EDF8] [W AP 0x0C=0x%08X]"


def entry_calls(log, pc):
    """(first, last) exchange of every loader call to `pc`: from the exchange that writes the PC
    to the one that reads the PC and the answer back after the halt."""
    lines = []
    with open(log) as f:
        for line in f:
            if line.startswith("DAP_Transfer"):
                lines.append((int(line.split()[1][1:]), " ".join(re.findall(r"\[[^\]]*\]", line.split(" -> ")[0])),
                              brings_data_back(line)))
    calls = []
    needle = PC_WRITE % (pc | 1)  # a Thumb entry
    for i, (exchange, transfers, _) in enumerate(lines):
        if needle in transfers:
            end = next((e for e, _, data in lines[i + 1:] if data), exchange)
            calls.append((exchange, end))
    return calls


def length(calls):
    return sum(end - start for start, end in calls)


def main():
    args = test_arguments()
    loader = Loader(args.build, args.loader)
    c = Checker("direct read on " + args.model)
    entries = {name: loader_symbol(args.build, loader.name, name)
               for name in ("FlashReadEntry", "FlashChecksumEntry", "FlashBlockCheckEntry")}
    with tempfile.TemporaryDirectory(prefix="vexlo-direct-read-") as work:
        bench = Bench(args.source, args.build, work, args.model)
        size = 3 * loader.block
        segments = [(loader.base, pattern(size, 11))]
        image = os.path.join(work, "image.hex")
        write_hex(image, segments)
        crc = "%04X" % image_crc(segments)
        checksum_lengths = {}
        for flag in ("on", "off"):
            on = flag == "on"
            what = "flag " + ("set" if on else "clear")
            bench.fresh_state(flag)

            def run(name, *options, packet=64):
                log = os.path.join(work, "%s-%s.log" % (flag, name))
                sim = ["--direct-read", flag, "--log", log, "--packet-size", str(packet)]
                return bench.vexlo(loader, *options, sim_options=sim), log

            r, log = run("program", "program", "-i", image)
            c.ok_line(r, "ПО успешно загружено")
            crc_calls = entry_calls(log, entries["FlashChecksumEntry"])
            c.check(len(crc_calls) > 0, what + ": the program's check is the loader's CRC at 64-byte reports", r)

            r, log = run("again", "program", "-i", image)
            c.ok_line(r, "ПО успешно загружено")
            c.check("Пропущено блоков, совпадающих с файлом: 3 из 3" in r.out, what + ": every block skipped", r)
            check_calls = entry_calls(log, entries["FlashBlockCheckEntry"])
            c.check(len(check_calls) == 3, what + ": one block check per block (%d)" % len(check_calls), r)
            checksum_lengths[flag] = (length(crc_calls), length(check_calls))

            r, log = run("verify", "verify", "-i", image)
            c.ok_line(r, "Данные совпадают! CRC=0x" + crc)
            reads = entry_calls(log, entries["FlashReadEntry"])
            c.check(bool(reads) != on, what + ": the verify reads %s (%d loader reads)" %
                    ("plainly, no loader placed" if on else "through the loader", len(reads)), r)
            c.check(("Выполняется запись загрузчика" in r.out) != on,
                    what + ": the loader is written only to read through it", r)

            out = os.path.join(work, flag + "-read.hex")
            r, log = run("read", "read", "-a", "0x%08X" % loader.base, "-s", str(size), "-o", out)
            c.ok_line(r, "Сохранено %d байт данных CRC=0x%s" % (size, crc))
            memory = read_hex(out) if os.path.exists(out) else {}
            c.check(bytes(memory.get(loader.base + i, 0) for i in range(size)) == segments[0][1],
                    what + ": the read gives the programmed bytes", r)
            reads = entry_calls(log, entries["FlashReadEntry"])
            c.check(bool(reads) != on, what + ": the read goes %s (%d loader reads)" %
                    ("plainly over the access port" if on else "through the loader", len(reads)), r)

            r, log = run("check-1024", "program", "-i", image, "--no-skip", packet=1024)
            c.ok_line(r, "ПО успешно загружено")
            crc_calls = entry_calls(log, entries["FlashChecksumEntry"])
            c.check(bool(crc_calls) != on, what + ": at 1024-byte reports the check %s" %
                    ("reads the range back over the link" if on else "is the loader's CRC"), r)

        # The controller's read sequence costs far more than a load from the bus.
        for i, name in enumerate(("CRC check", "skip check")):
            bus, controller = checksum_lengths["on"][i], checksum_lengths["off"][i]
            c.check(controller > 1.5 * bus, "the %s reads the bus with the flag set (%d exchanges) and the "
                    "controller with it clear (%d)" % (name, bus, controller))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
