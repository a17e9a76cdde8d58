#!/usr/bin/env python3
"""How a command-line run ends, as the user reads it: the last line of the run (both streams in
the order they were written), its exit code, nothing after it, and the next run on the same
chip working. Endings: a command timeout and a stop signal in the middle of a task (stopped at
its next safe point with the probe closed, no output file; a loader call under way is waited
for, a read over the access port stops between two reports; a program stopped before it wrote
anything says nothing of a partly programmed chip), a read that leaves the flash refused at once
while the loader script's notice is shown, data that do not reach the loader buffer, a segment that
fails its check, the probe lost in the middle
of a task and during the sign-off and restart, a missing probe and a target that does not
answer; a loader script that fails, shown with its file and line while the task goes on; and
the chip restarted after a read or verify that ran the loader."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (PACED, WORD_READ, Bench, Checker, Loader, brings_data_back, elf_entry,  # noqa: E402
                      elf_symbol, exchanges, patch_elf_halfword, pattern, private_program, write_hex)

# A stopped task ends at its next safe point: at most one loader call (8000 ms) and its
# recovery away, far less on these chips. The bound of one whole run with such a stop.
STOP_BOUND_S = 15
RUN_BOUND_S = 120
LOADER_CALL_S = 8.0
THUMB_BRANCH_TO_SELF = 0xE7FE
THUMB_RETURN_OK = (0x2000, 0x4770)  # movs r0, #0; bx lr
LOST = "Не удалось выполнить команду: связь с программатором потеряна"
NOT_SIGNED_OFF = ("ПО записано и проверено, но не удалось завершить работу загрузчика и перезапустить "
                  "микроконтроллер: связь с программатором потеряна")
AIRCR_RESET_WRITE = "[W AP 0x04=0xE000ED0C] [W AP 0x0C=0x05FA0004]"


class Run:
    def __init__(self, argv, code, lines, elapsed):
        self.argv, self.code, self.lines, self.elapsed = argv, code, lines, elapsed

    def last(self):
        return self.lines[-1].rstrip("\n") if self.lines else ""

    def __str__(self):
        return "%s\nexit %d after %.1f s\n%s" % (" ".join(self.argv), self.code, self.elapsed, "".join(self.lines))


class Chip:
    """One virtual chip (its state file kept between runs) and runs of Vexlo on it whose two
    streams arrive in one pipe, in the order they were written. Each case gives the chip a
    state of its own first (`fresh`), so that no case depends on what an earlier one left."""

    def __init__(self, args, work, model, loader):
        self.args, self.work, self.model = args, work, model
        self.loader = Loader(args.build, loader)
        self.bench = Bench(args.source, args.build, work, model)

    def fresh(self, label, like=None):
        return self.bench.fresh_state(label, like)

    def argv(self, program, command, options, sim_options):
        # sh prints its pid and becomes Vexlo, so that a signal reaches Vexlo itself.
        return ([os.path.join(self.args.source, "scripts", "with-sim"), "--build", self.args.build,
                 "--target", self.model, "--state", self.bench.state] + list(sim_options)
                + ["--", "sh", "-c", 'echo "pid $$"; exec "$0" "$@"', program,
                   "-l", self.loader.name, "-c", command] + list(options))

    def run(self, command, *options, sim_options=(), stop=None, bound=RUN_BOUND_S, program=None):
        """stop: (signal, text, n): the signal is sent once the n-th line holding the text was
        written. program: another copy of Vexlo on the same chip."""
        argv = self.argv(program or os.path.join(self.args.build, "Vexlo"), command, options, sim_options)
        started = time.monotonic()
        process = subprocess.Popen(argv, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines, pid = [], None
        deadline = started + bound
        for line in process.stdout:
            if line.startswith("pid ") and pid is None:
                pid = int(line.split()[1])
                continue
            lines.append(line)
            if stop and stop[1] in line:
                stop = (stop[0], stop[1], stop[2] - 1)
                if stop[2] == 0:
                    os.kill(pid, stop[0])
                    stop = None
            if time.monotonic() > deadline:
                process.kill()
                break
        code = process.wait()
        return Run(argv, code, lines, time.monotonic() - started)

    def exchanges(self, command, *options, program=None):
        """The exchange count of a fault-free run, measured on a copy of the chip's state (the
        state itself is left as it is)."""
        state = self.bench.state
        self.fresh("measured", like=state if os.path.exists(state) else None)
        stats = os.path.join(self.work, "measured.json")
        self.run(command, *options, sim_options=["--stats", stats], program=program)
        self.bench.state = state
        return exchanges(stats)


def main():
    from flashlib import test_arguments
    args = test_arguments("FlashIltram", "iltram")
    work = tempfile.mkdtemp(prefix="vexlo-e2e-endings-")
    c = Checker("endings")

    def ends(r, line, code, what):
        """The run's last line is `line` (so nothing follows the result line) with exit `code`."""
        return c.check(r.code == code and r.last() == line, "%s: last line %r, exit %d" % (what, line, code), r)

    iltram = Chip(args, work, "iltram", "FlashIltram")
    kelmot = Chip(args, work, "kelmot", "FlashKelmot")
    firmware = {chip: os.path.join(args.build, "examples", "itm_hello_%s.hex" % chip.model) for chip in (iltram, kelmot)}

    def recovers(chip, after):
        r = chip.run("program", "-i", firmware[chip])
        ends(r, "OK: ПО успешно загружено", 0, "program after " + after)
        r = chip.run("verify", "-i", firmware[chip])
        c.check(r.code == 0 and r.last().startswith("OK: Данные совпадают!"), "verify after " + after, r)

    for chip in (iltram, kelmot):
        chip.fresh("first")
        recovers(chip, "nothing")
    big = os.path.join(work, "big.hex")
    write_hex(big, [(iltram.loader.base, pattern(124 * 1024, 1))])
    whole_kelmot = os.path.join(work, "kelmot.hex")
    write_hex(whole_kelmot, [(kelmot.loader.base, pattern(256 * 1024, 2))])
    read_out = os.path.join(work, "read.hex")

    # The command timeout stops the task at its next loader call: one last line, the probe
    # closed before the process ends (the probe's last commands are those of closing it). The
    # probe is paced and the chip new, so the whole image is written and the timeout comes in
    # the middle of it, once the writes have begun (the preparation, the loader and the block
    # check take some 300 exchanges).
    iltram.fresh("timeout")
    r = iltram.run("program", "-i", big, "-t", "1000", sim_options=PACED, bound=STOP_BOUND_S)
    ends(r, "ERROR: command timeout (1000 ms); the chip may be partly programmed", 2, "program timeout")
    recovers(iltram, "a program timeout")
    kelmot.fresh("timeout")
    probe_log = os.path.join(work, "kelmot-timeout.log")
    r = kelmot.run("program", "-i", whole_kelmot, "-t", "1500", sim_options=["--log", probe_log] + PACED,
                   bound=STOP_BOUND_S)
    ends(r, "ERROR: command timeout (1500 ms); the chip may be partly programmed", 2, "kelmot program timeout")
    with open(probe_log) as f:
        commands = [line.split()[0] for line in f if line.startswith("DAP_")]
    c.check(commands[-3:] == ["DAP_Disconnect", "DAP_HostStatus", "DAP_HostStatus"],
            "the probe was closed at the stop: %s" % commands[-3:])
    recovers(kelmot, "a kelmot program timeout")

    # A loader whose read routine never returns: a stop that comes during the call waits for
    # the call's own limit (the safe point after it), then ends the task without a file. Main
    # flash is read over the access port; the information memory is read by the loader.
    os.mkdir(os.path.join(work, "hung"))
    hung, hung_folder = private_program(args.build, os.path.join(work, "hung"))
    hung_elf = os.path.join(hung_folder, "FlashIltram.elf")
    patch_elf_halfword(hung_elf, elf_symbol(hung_elf, "FlashReadEntry") & ~1, THUMB_BRANCH_TO_SELF)
    info = ["-e", "--info_memory"]
    info_read = ["-a", "0x%08X" % (iltram.loader.base + 0x100), "-s", "256", "-o", read_out] + info
    iltram.fresh("hung-verify")
    r = iltram.run("verify", "-i", firmware[iltram], "-t", "4000", *info, sim_options=PACED, bound=STOP_BOUND_S,
                   program=hung)
    ends(r, "ERROR: command timeout (4000 ms)", 2, "verify timeout in a hung loader call")
    c.check(r.elapsed > LOADER_CALL_S, "the stop waited for the loader call (%.1f s)" % r.elapsed, r)
    # A program stopped in its loader's init, before anything was erased or written: the chip
    # is not said to be partly programmed.
    os.mkdir(os.path.join(work, "hung_init"))
    hung_init, init_folder = private_program(args.build, os.path.join(work, "hung_init"))
    init_elf = os.path.join(init_folder, "FlashIltram.elf")
    patch_elf_halfword(init_elf, elf_entry(init_elf) & ~1, THUMB_BRANCH_TO_SELF)
    iltram.fresh("hung-init")
    r = iltram.run("program", "-i", big, stop=(signal.SIGINT, "Загрузчик Flash-памяти успешно записан", 1),
                   bound=STOP_BOUND_S, program=hung_init)
    ends(r, "ERROR: command interrupted", 2, "program stopped before it wrote anything")

    # Ctrl+C, SIGTERM and SIGHUP stop a task at its next safe point, exit code 2; an
    # interrupted read leaves no file. A read over the access port stops between two reports.
    # Each on a new chip with the probe paced, so the task runs long past its signal.
    whole_kelmot_read = ["-a", "0x%08X" % kelmot.loader.base, "-s", str(kelmot.loader.size), "-o", read_out]
    stream_log = os.path.join(work, "kelmot-read-stop.log")
    stops = [
        (iltram, None, "program", ["-i", big], signal.SIGINT, ("Выполняется запись данных", 10),
         "ERROR: command interrupted; the chip may be partly programmed"),
        (kelmot, None, "program", ["-i", whole_kelmot], signal.SIGHUP, ("Выполняется запись данных", 3),
         "ERROR: command interrupted; the chip may be partly programmed"),
        (iltram, hung, "read", info_read, signal.SIGTERM, ("Выполняется чтение данных из Flash-памяти", 1),
         "ERROR: command interrupted; nothing saved"),
        (kelmot, None, "read", whole_kelmot_read, signal.SIGTERM, ("% Чтение данных из памяти", 1),
         "ERROR: command interrupted; nothing saved"),
    ]
    for chip, program, command, options, sig, trigger, line in stops:
        what = "%s on %s%s stopped by %s" % (command, chip.model, " (hung loader)" if program else "", sig.name)
        chip.fresh("%s-%s" % (command, sig.name))
        streamed = chip is kelmot and command == "read"
        sim_options = PACED + (["--log", stream_log] if streamed else [])
        r = chip.run(command, *options, sim_options=sim_options, stop=(sig,) + trigger, bound=STOP_BOUND_S,
                     program=program)
        ends(r, line, 2, what)
        if streamed:
            # Every word the probe read, the connection's and the core's included.
            with open(stream_log) as f:
                words = sum(l.count(WORD_READ) for l in f if l.startswith("DAP_Transfer "))
            c.check(words < kelmot.loader.size // 4,
                    what + ": the read stopped before its end (%d words read, %d asked)" % (words, kelmot.loader.size // 4))
        c.check(not os.path.exists(read_out), what + ": no output file")
        recovers(chip, what)

    # A read that leaves the flash: refused at once, naming the part outside; the loader
    # script's notice is a message, the refusal the error.
    iltram.fresh("read-past")
    flash_end = iltram.loader.base + iltram.loader.size
    r = iltram.run("read", "-a", "0x%08X" % (flash_end - 0x10), "-s", "32", "-o", read_out)
    ends(r, "ERROR: Не удалось начать: часть диапазона 0x%08X–0x%08X лежит за пределами Flash-памяти "
         "0x%08X–0x%08X" % (flash_end, flash_end + 0xF, iltram.loader.base, flash_end - 1), 1, "read past the flash")
    c.check(r.elapsed < LOADER_CALL_S, "the read past the flash is refused at once (%.1f s)" % r.elapsed, r)
    c.check(any(line.startswith("MESSAGE: Кристалл: ") for line in r.lines), "the script's notice is shown", r)
    c.check(not os.path.exists(read_out), "a refused read leaves no file")

    # A segment that does not reach the flash, with the wrong-loader message kept: data that do
    # not arrive in the loader buffer (bus faults there) fail the buffer's write, and a loader
    # whose write routine reports success without writing fails the segment's check.
    # The faults cover the whole buffer past its start, where the erase list lies, so both
    # halves the write pieces take turns in. Each on a new chip, so no block is skipped.
    loader_elf = os.path.join(args.build, "flashloaders_plastic", "FlashIltram.elf")
    buffer_start = elf_symbol(loader_elf, "FlashBufferStart")
    buffer_end = elf_symbol(loader_elf, "FlashBufferEnd")
    small = os.path.join(work, "small.hex")
    write_hex(small, [(iltram.loader.base, pattern(0x1000, 3))])
    os.mkdir(os.path.join(work, "silent"))
    silent, silent_folder = private_program(args.build, os.path.join(work, "silent"))
    silent_elf = os.path.join(silent_folder, "FlashIltram.elf")
    flash_write = elf_symbol(silent_elf, "FlashWrite") & ~1
    for i, halfword in enumerate(THUMB_RETURN_OK):
        patch_elf_halfword(silent_elf, flash_write + 2 * i, halfword)
    for program, sim_options, line, what in (
            (None, ["--fault", "fault:0x%08X-0x%08X" % (buffer_start + 0x100, buffer_end - 1)],
             "ERROR: Не удалось записать данные во Flash-память: сегмент 0x%08X (4096 байт)" % iltram.loader.base,
             "bus faults in the loader buffer"),
            (silent, [],
             "ERROR: Сегмент 0x%08X (4096 байт) записан некорректно: контрольная сумма во Flash-памяти не "
             "совпадает с файлом" % iltram.loader.base,
             "a write routine that writes nothing")):
        iltram.fresh("unwritten" if program else "buffer-faults")
        r = iltram.run("program", "-i", small, sim_options=sim_options, program=program)
        ends(r, line, 1, what)
        c.check("MESSAGE: Выбран неверный загрузчик!\n" in r.lines, what + ": the wrong-loader message stays", r)
        recovers(iltram, what)

    # No probe, no target: connection failures, exit code 2.
    for fault, line in (("no-probe", "ERROR: Программатор не найден"),
                        ("no-target", "ERROR: Не удалось подключиться к микроконтроллеру")):
        iltram.fresh(fault)
        r = iltram.run("program", "-i", firmware[iltram], sim_options=["--fault", fault])
        ends(r, line, 2, fault)

    # The probe lost in the middle of a task: that is the error, exit code 2, no file. The
    # probe goes halfway through the run, as counted on a copy of the same chip.
    for command, options in (("program", ["-i", big]), ("verify", ["-i", big]),
                             ("read", ["-a", "0x%08X" % iltram.loader.base, "-s", "65536", "-o", read_out])):
        iltram.fresh("vanish-" + command)
        half = iltram.exchanges(command, *options) // 2
        if os.path.exists(read_out):
            os.remove(read_out)
        r = iltram.run(command, *options, sim_options=["--fault", "vanish:%d" % half])
        ends(r, "ERROR: " + LOST, 2, "%s with the probe lost after exchange %d" % (command, half))
        c.check(not os.path.exists(read_out), command + " with the probe lost: no output file")
        recovers(iltram, command + " with the probe lost")

    # The probe lost after the last segment check, during kelmot's sign-off, the restart or the
    # reset pulse: the data are on the chip, but the chip was not signed off and restarted.
    # Every run starts from the same chip, the one holding the firmware.
    holding = kelmot.fresh("holding")
    recovers(kelmot, "nothing")
    log = os.path.join(work, "kelmot.log")
    kelmot.fresh("logged", like=holding)
    r = kelmot.run("program", "-i", firmware[kelmot], sim_options=["--log", log])
    ends(r, "OK: ПО успешно загружено", 0, "kelmot program with the probe's log")
    checked = pulse_end = restart = 0
    with open(log) as f:
        for line in f:
            words = line.split()
            if not words or not words[0].startswith("DAP_"):
                continue
            number = int(words[1][1:])
            if brings_data_back(line):
                checked, restart = number, 0
            elif AIRCR_RESET_WRITE in line and checked:
                restart = number
            elif words[0] == "DAP_SWJ_Pins" and "output=0x80" in line and checked:
                pulse_end = number
    c.check(checked < restart < pulse_end, "the log shows the check, the restart and the reset pulse")
    for k in sorted({checked, checked + 2, restart - 1, restart + 1, pulse_end - 1}):
        kelmot.fresh("signoff-%d" % k, like=holding)
        r = kelmot.run("program", "-i", firmware[kelmot], sim_options=["--fault", "vanish:%d" % k])
        ends(r, "ERROR: " + NOT_SIGNED_OFF, 2, "probe lost after exchange %d (check %d, pulse %d)" % (k, checked, pulse_end))
        recovers(kelmot, "a probe lost after exchange %d" % k)

    # A loader script that fails is a message naming its file and line; the task goes on.
    scripted, folder = private_program(args.build, work)
    script = os.path.join(folder, "chip_id.js")
    scripts = (("throw", "var chip = 1;\nthrow new Error('boom');\n", 2, "Error: boom"),
               ("syntax error", "var chip = 1;\n\nvar x = ;\n", 3, "SyntaxError: "),
               ("unknown function", "dap.readMemory64(0);\n", 1, "TypeError: "))
    for what, text, line, error in scripts:
        with open(script, "w") as f:
            f.write(text)
        iltram.fresh("script-" + what.replace(" ", "-"))
        r = iltram.run("program", "-i", firmware[iltram], program=scripted)
        ends(r, "OK: ПО успешно загружено", 0, "a script with a " + what)
        shown = "MESSAGE: Ошибка в скрипте %s, строка %d: %s" % (os.path.realpath(script), line, error)
        c.check(any(l.startswith(shown) for l in r.lines), "the script's %s is shown: %s" % (what, shown), r)

    # A read and a verify that ran the loader (of the information memory) restart the chip at
    # their end, as programming does; main flash is read without the loader, and the chip is not
    # restarted after a read of it.
    info_image = os.path.join(work, "info.hex")
    write_hex(info_image, [(iltram.loader.base + 0x100, pattern(0x100, 31))])
    holding = iltram.fresh("holding")
    r = iltram.run("program", "-i", info_image, *info)
    ends(r, "OK: ПО успешно загружено", 0, "the information memory programmed")
    main_read = ["-a", "0x%08X" % iltram.loader.base, "-s", "256", "-o", read_out]
    for command, options, loader_ran in (("read", info_read, True), ("verify", ["-i", info_image] + info, True),
                                         ("read", main_read, False)):
        what = "%s of %s" % (command, "the information memory" if loader_ran else "main flash")
        iltram.fresh("restart-%s-%s" % (command, loader_ran), like=holding)
        log = os.path.join(work, "%s-%s-restart.log" % (command, loader_ran))
        r = iltram.run(command, *options, sim_options=["--log", log])
        c.check(r.code == 0 and r.last().startswith("OK: "), what, r)
        with open(log) as f:
            lines = f.readlines()
        last_read = max(i for i, line in enumerate(lines) if brings_data_back(line))
        after = "".join(lines[last_read:])
        c.check((AIRCR_RESET_WRITE in after and "output=0x80" in after) == loader_ran,
                what + (": the chip is restarted after the loader's last read" if loader_ran
                        else ": the chip runs on, not restarted"))
        if os.path.exists(read_out):
            os.remove(read_out)

    shutil.rmtree(work, ignore_errors=True) if not c.failures else print("work folder kept:", work)
    c.finish()


if __name__ == "__main__":
    main()
