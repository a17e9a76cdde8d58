#!/usr/bin/env python3
"""What the program leaves on the chip when the input is made to mislead it: a block changed so
that the 32-bit block checksum stays equal (built here from that checksum's definition) is
written, not skipped; RAM segments listed before a flash segment, where the loader works, still
hold their bytes after the flash work; an image linked for another chip's memory is refused
before the probe is used, by program and verify; a chip given a loader of another family is
left running its firmware; and the second reset attempt halts a core that the first left
running. Each case has its own chip (state file), and the chip's contents are read back after
the run."""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import Bench, Checker, Loader, pattern, read_hex, test_arguments, write_elf, write_hex  # noqa: E402

PROGRAMMED = "ПО успешно загружено"
THUMB_BRANCH_TO_SELF = 0xE7FE
STACK_TOP_OFFSET = 0x800
WRONG_LOADER = "Выбран неверный загрузчик!"
SECOND_ATTEMPT = "Контроллер остановлен со второй попытки"
CONNECT_FAILED = "Не удалось подключиться к микроконтроллеру"

# Firmware that counts: Thumb code at +0x10 (Armv6-M subset) storing SP, R0, R7 and R12 at MARKS,
# then counting up the word at MARKS + 16 for ever. Position-independent (its one literal,
# MARKS, follows the code).
COUNTER_CODE = [0x4907, 0x466A, 0x600A, 0x6048, 0x608F, 0x4662, 0x60CA, 0x690B, 0x3301, 0x610B, 0xE7FB,
                0xBF00, 0xBF00, 0xBF00, 0xBF00, 0xBF00]
COUNTER_STACK = 0x20001000
MARKS = 0x20003000


def counter_firmware(base):
    return (struct.pack("<II", COUNTER_STACK, (base + 0x10) | 1) + b"\0" * 8
            + b"".join(struct.pack("<H", h) for h in COUNTER_CODE) + struct.pack("<I", MARKS))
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


def ram_survives_cases(c, args, work):
    """An ELF whose RAM segments come first: one where the loader's checksum table once lay
    (0x20000200) and one inside the loader's own area, then a flash segment. The RAM is written
    after the flash work, so both hold their bytes; the program starts from RAM (its first
    words: a stack and a branch to itself)."""
    for model, name, inside_loader in (("iltram", "FlashIltram", 0x20000800), ("coriel", "FlashCoriel", 0x20100800)):
        loader = Loader(args.build, name)
        bench = chip(args, work, model, "ram-survives")
        low = 0x20000200
        entry = struct.pack("<IIHH", low + STACK_TOP_OFFSET, (low + 8) | 1, THUMB_BRANCH_TO_SELF, THUMB_BRANCH_TO_SELF)
        ram = [(low, entry + pattern(0x1F4, 51)), (inside_loader, pattern(0x400, 52))]
        flash = (loader.base, pattern(loader.blocks[0], 53))
        image = os.path.join(bench.workdir, "mixed.elf")
        write_elf(image, ram + [flash])
        program = os.path.join(args.build, "Vexlo")
        outputs = {address: os.path.join(bench.workdir, "0x%08X.hex" % address) for address, _ in ram + [flash]}
        reads = " && ".join("%s -l %s -c read -a 0x%08X -s %d -o %s" % (program, name, address, len(data),
                                                                         outputs[address])
                            for address, data in ram + [flash])
        script = "%s -l %s -c program -i %s > program.out 2> program.err; echo $? > program.code; %s" % (
            program, name, image, reads)
        r = bench.with_sim(["sh", "-c", script])
        with open(os.path.join(bench.workdir, "program.out")) as f:
            out = f.read()
        with open(os.path.join(bench.workdir, "program.code")) as f:
            code = int(f.read())
        what = model + ", RAM before flash"
        c.check(code == 0 and out.rstrip("\n").split("\n")[-1] == "OK: " + PROGRAMMED,
                what + ": last line OK: %s, exit 0" % PROGRAMMED, out)
        c.check(r.code == 0, what + ": the reads after it", r)
        for address, data in ram + [flash]:
            memory = read_hex(outputs[address]) if os.path.exists(outputs[address]) else {}
            back = bytes(memory.get(address + i, 0) for i in range(len(data)))
            c.check(len(memory) == len(data) and back == data, "%s: 0x%08X holds its bytes" % (what, address))


def foreign_image_cases(c, args, work):
    """An image linked at 0x08000000 given to the families whose flash starts at 0: refused, with
    the range and the chip's memory, before the probe is used; the chip's flash is as it was."""
    data = pattern(0xB400, 61)
    for model, name in (("kelmot", "FlashKelmot"), ("coriel", "FlashCoriel")):
        loader = Loader(args.build, name)
        bench = chip(args, work, model, "foreign")
        firmware = os.path.join(bench.workdir, "firmware.hex")
        write_hex(firmware, [(loader.base, pattern(loader.blocks[0], 62))])
        ends_with(c, bench.vexlo(loader, "program", "-i", firmware), "OK: " + PROGRAMMED, 0, model + ", its own image")
        with open(bench.state, "rb") as f:
            before = f.read()
        foreign = os.path.join(bench.workdir, "foreign.elf")
        write_elf(foreign, [(0x08000000, data)], entry=0x08000101)
        refusal = ("ERROR: Не удалось начать: данные 0x08000000–0x%08X не помещаются в память микроконтроллера: "
                   "Flash-память 0x%08X–0x%08X, ОЗУ %s" % (0x08000000 + len(data) - 1, loader.base,
                                                         loader.base + loader.size - 1, loader.ram_text()))
        for command in ("program", "verify"):
            log = os.path.join(bench.workdir, command + ".log")
            r = bench.vexlo(loader, command, "-i", foreign, sim_options=["--log", log])
            what = "%s, %s of an image for another chip" % (model, command)
            ends_with(c, r, refusal, 1, what)
            with open(log) as f:
                connects = [line for line in f if line.startswith("DAP_Connect")]
            c.check(not connects, what + ": the probe does not connect", r)
            with open(bench.state, "rb") as f:
                c.check(f.read() == before, what + ": the chip's memory is as it was")


def wrong_family_cases(c, args, work):
    """A kelmot board running firmware, given the loaders of other families for an image in their
    flash: the task fails before it touches the flash, and the board runs its firmware again
    (two reads of its counter differ), with its flash as it was."""
    kelmot = Loader(args.build, "FlashKelmot")
    program = os.path.join(args.build, "Vexlo")
    for name in ("FlashIltram", "FlashAzurin"):
        wrong = Loader(args.build, name)
        bench = chip(args, work, "kelmot", "wrong-family-" + name)
        firmware = os.path.join(bench.workdir, "counter.hex")
        write_hex(firmware, [(kelmot.base, counter_firmware(kelmot.base))])
        ends_with(c, bench.vexlo(kelmot, "program", "-i", firmware), "OK: " + PROGRAMMED, 0, "kelmot, its firmware")
        with open(bench.state, "rb") as f:
            before = f.read()
        image = os.path.join(bench.workdir, "other.hex")
        write_hex(image, [(wrong.base, pattern(0x1000, 71))])
        marks = [os.path.join(bench.workdir, "marks%d.hex" % i) for i in (1, 2)]
        reads = " && ".join("%s -l FlashKelmot -c read -a 0x%08X -s 20 -o %s" % (program, MARKS, m) for m in marks)
        script = "%s -l %s -c program -i %s > program.out 2> program.err; echo $? > program.code; %s" % (
            program, name, image, reads)
        r = bench.with_sim(["sh", "-c", script])
        what = "kelmot given %s" % name
        with open(os.path.join(bench.workdir, "program.err")) as f:
            err = f.read()
        with open(os.path.join(bench.workdir, "program.code")) as f:
            code = int(f.read())
        c.check(code == 1 and ("MESSAGE: %s\n" % WRONG_LOADER) in err and err.endswith(
            "ERROR: Не удалось инициализировать загрузчик Flash-памяти\n"), what + ": the init fails, exit 1", err)
        counts = []
        for m in marks:
            memory = read_hex(m) if os.path.exists(m) else {}
            counts.append(struct.unpack("<I", bytes(memory.get(MARKS + 16 + i, 0) for i in range(4)))[0])
        c.check(r.code == 0 and counts[0] != counts[1], what + ": the firmware runs again (counts %r)" % counts, r)
        with open(bench.state, "rb") as f:
            c.check(f.read() == before, what + ": the flash is as it was")


def second_attempt_cases(c, args, work):
    """A chip whose first reset leaves the core running: the second attempt halts it, says so,
    and the task programs the chip."""
    for model, name in (("iltram", "FlashIltram"), ("kelmot", "FlashKelmot")):
        loader = Loader(args.build, name)
        bench = chip(args, work, model, "second-attempt")
        data = pattern(loader.blocks[0], 81)
        image = os.path.join(bench.workdir, "firmware.hex")
        write_hex(image, [(loader.base, data)])
        r = bench.vexlo(loader, "program", "-i", image, sim_options=["--fault", "first-reset-runs"])
        what = "%s, first reset leaves the core running" % model
        ends_with(c, r, "OK: " + PROGRAMMED, 0, what)
        c.check(("MESSAGE: %s\n" % SECOND_ATTEMPT) in r.err, what + ": halted by the second attempt", r)
        flash_holds(c, bench, loader, loader.base, data, what)
    # The second attempt's port connect refused: the task ends as a connection failure before
    # anything is written, and says nothing of a halt.
    loader = Loader(args.build, "FlashIltram")
    bench = chip(args, work, "iltram", "second-attempt-refused")
    data = pattern(loader.blocks[0], 83)
    image = os.path.join(bench.workdir, "firmware.hex")
    write_hex(image, [(loader.base, data)])
    r = bench.vexlo(loader, "program", "-i", image)
    write_hex(image, [(loader.base, pattern(loader.blocks[0], 84))])
    # Connects: the loader's event script, the preparation, then the second attempt.
    r = bench.vexlo(loader, "program", "-i", image,
                    sim_options=["--fault", "first-reset-runs", "--fault", "connect-refused:3"])
    what = "iltram, the second attempt's connect refused"
    ends_with(c, r, "ERROR: " + CONNECT_FAILED, 2, what)
    c.check(SECOND_ATTEMPT not in r.err, what + ": no halt claimed", r)
    flash_holds(c, bench, loader, loader.base, data, what)


def main():
    args = test_arguments("FlashIltram", "iltram")
    work = tempfile.mkdtemp(prefix="vexlo-e2e-trust-")
    c = Checker("trust")
    collision_cases(c, args, work)
    ram_survives_cases(c, args, work)
    foreign_image_cases(c, args, work)
    wrong_family_cases(c, args, work)
    second_attempt_cases(c, args, work)
    c.finish()


if __name__ == "__main__":
    main()
