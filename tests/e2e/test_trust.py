#!/usr/bin/env python3
"""What the program leaves on the chip when the input is made to mislead it: a block changed so
that the 32-bit block checksum stays equal (built here from that checksum's definition) is
written, not skipped. Each case has its own chip (state file), and the chip's contents are read
back after the run."""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import Bench, Checker, Loader, pattern, test_arguments, write_hex  # noqa: E402

PROGRAMMED = "ПО успешно загружено"
SKIPPED = "Пропущено блоков, совпадающих с файлом: %d из %d"


# ---- The 32-bit block checksum the skip once trusted, from its definition -----------------------
CHECKSUM32_START = 0x811C9DC5
CHECKSUM32_PRIME = 0x01000193


def checksum32_step(total, word):
    return ((total ^ word) * CHECKSUM32_PRIME) & 0xFFFFFFFF


def checksum32(block):
    """Over the block's little-endian words, then its byte count (the block is word-aligned)."""
    total = CHECKSUM32_START
    for (word,) in struct.iter_unpack("<I", block):
        total = checksum32_step(total, word)
    return checksum32_step(total, len(block))


def collide(block, index):
    """The block with word index changed at will and word index + 1 changed to undo it: the step
    after takes sum ^ next word, so the sums meet again there."""
    words = list(struct.unpack("<%dI" % (len(block) // 4), block))
    total = CHECKSUM32_START
    for word in words[:index]:
        total = checksum32_step(total, word)
    changed = words[index] ^ 0x00800000
    words[index + 1] ^= checksum32_step(total, words[index]) ^ checksum32_step(total, changed)
    words[index] = changed
    result = struct.pack("<%dI" % len(words), *words)
    assert result != block and checksum32(result) == checksum32(block)
    return result


def flash_holds(c, bench, loader, address, data, what):
    r, memory = bench.read_flash(loader, address, len(data))
    back = bytes(memory.get(address + i, 0) for i in range(len(data)))
    return c.check(r.code == 0 and len(memory) == len(data) and back == data, what + ": the chip holds the image", r)


def ends_with(c, result, line, code, what):
    """The result line is the last of its stream (OK on standard output, the others on standard
    error), and nothing follows it on the other one."""
    stream = result.out if line.startswith("OK: ") else result.err
    lines = stream.rstrip("\n").split("\n")
    return c.check(result.code == code and lines[-1] == line, "%s: last line %r, exit %d" % (what, line, code), result)


def chip(args, work, model, case):
    """A chip of its own for one case."""
    folder = os.path.join(work, case)
    os.makedirs(folder, exist_ok=True)
    return Bench(args.source, args.build, folder, model)


def collision_cases(c, args, work):
    """Two blocks programmed, then again with block 0 colliding under the 32-bit checksum: the
    skip keeps block 1 and writes block 0."""
    for model, name in (("iltram", "FlashIltram"), ("azurin", "FlashAzurin"), ("gilvan", "FlashGilvan"),
                        ("kelmot", "FlashKelmot")):
        loader = Loader(args.build, name)
        bench = chip(args, work, model, "collision")
        size = loader.blocks[0] + loader.blocks[1]
        first = pattern(size, 41)
        second = collide(first[:loader.blocks[0]], 37) + first[loader.blocks[0]:]
        for label, data in (("first", first), ("colliding", second)):
            image = os.path.join(work, "%s-%s.hex" % (model, label))
            write_hex(image, [(loader.base, data)])
            r = bench.vexlo(loader, "program", "-i", image)
            what = "%s, %s image" % (model, label)
            ends_with(c, r, "OK: " + PROGRAMMED, 0, what)
            if label == "colliding":
                c.check((SKIPPED % (1, 2)) in r.out, what + ": the unchanged block is skipped, the other written", r)
            flash_holds(c, bench, loader, loader.base, data, what)


def main():
    args = test_arguments("FlashIltram", "iltram")
    work = tempfile.mkdtemp(prefix="vexlo-e2e-trust-")
    c = Checker("trust")
    collision_cases(c, args, work)
    c.finish()


if __name__ == "__main__":
    main()
