#!/usr/bin/env python3
"""A RAM image through the debug port: the program task writes its segments to RAM and starts
the core with SP and PC from the image's vector table and R0..R12 cleared; the program then
records what it found and counts, which two reads of its RAM show. A RAM write that does not
take ends with an error and starts nothing."""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import Bench, Checker, Loader, read_hex, test_arguments, write_hex  # noqa: E402

RAM = 0x20000000
STACK_TOP = 0x20001000
MARKS = 0x20000800

# Thumb code at RAM + 0x10 (Armv6-M subset):
#   ldr r1, =MARKS; mov r2, sp; str r2, [r1]; str r0, [r1, #4]; str r7, [r1, #8];
#   mov r2, r12; str r2, [r1, #12]; loop: ldr r3, [r1, #16]; adds r3, #1; str r3, [r1, #16]; b loop
CODE = [0x4907, 0x466A, 0x600A, 0x6048, 0x608F, 0x4662, 0x60CA, 0x690B, 0x3301, 0x610B, 0xE7FB,
        0xBF00, 0xBF00, 0xBF00, 0xBF00, 0xBF00]


def ram_image():
    vectors = struct.pack("<II", STACK_TOP, RAM + 0x10 + 1) + b"\0" * 8
    code = b"".join(struct.pack("<H", h) for h in CODE) + struct.pack("<I", MARKS)
    # The marks start as 0xAA so that the zeros the program stores can only come from the start.
    return [(RAM, vectors + code), (MARKS, b"\xaa" * 32)]


def main():
    args = test_arguments("FlashIltram", "iltram")

    work = tempfile.mkdtemp(prefix="vexlo-e2e-ram-")
    loader = Loader(args.build, args.loader)
    c = Checker("RAM start")
    image = os.path.join(work, "ram.hex")
    write_hex(image, ram_image())
    bench = Bench(args.source, args.build, work, args.model)
    program = os.path.join(args.build, "Vexlo")
    marks = [os.path.join(work, "marks%d.hex" % i) for i in (1, 2)]

    def read(out):
        return "%s -p plastic -l %s -c read -a 0x%08X -s 20 -o %s" % (program, loader.name, MARKS, out)

    script = "%s -p plastic -l %s -c program -i %s && %s && %s" % (program, loader.name, image, read(marks[0]),
                                                                   read(marks[1]))
    r = bench.with_sim(["sh", "-c", script])
    c.check(r.code == 0 and "OK: ПО успешно загружено" in r.out, "the RAM image is loaded and started", r)
    if r.code == 0:
        first, second = (read_hex(m) for m in marks)
        words = [struct.unpack("<5I", bytes(m[MARKS + i] for i in range(20))) for m in (first, second)]
        sp, r0, r7, r12, count = words[0]
        c.check(sp == STACK_TOP, "SP at the start is the vector table's 0x%08X (got 0x%08X)" % (STACK_TOP, sp))
        c.check((r0, r7, r12) == (0, 0, 0), "R0, R7 and R12 start cleared (got %r)" % ((r0, r7, r12),))
        c.check(count != 0xAAAAAAAA and words[1][4] != count, "the program keeps running between the reads")

    # A RAM write that does not take (the bus faults there) is found by reading back: nothing
    # starts. (Data where the chip has no memory at all are refused before the probe is used.)
    nowhere = os.path.join(work, "nowhere.hex")
    write_hex(nowhere, [ram_image()[0]])
    r = bench.vexlo(loader, "program", "-i", nowhere, sim_options=["--fault", "fault:0x%08X-0x%08X" % (RAM, RAM + 0xFF)])
    c.error_line(r, "Программа загрузилась некорректно")
    c.check("ПО успешно загружено" not in r.out, "a failed RAM write is not reported as loaded", r)
    c.finish()


if __name__ == "__main__":
    main()
