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
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import (WORD_READ, Bench, Checker, Loader, brings_data_back, elf_entry, elf_symbol,  # noqa: E402
                      patch_elf_halfword, pattern, private_program, write_hex)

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
    streams arrive in one pipe, in the order they were written."""

    def __init__(self, args, work, model, loader, program=None):
        self.args, self.work, self.model = args, work, model
        self.program = program or os.path.join(args.build, "Vexlo")
        self.loader = Loader(args.build, loader)
        self.bench = Bench(args.source, args.build, work, model)

    def argv(self, command, options, sim_options):
        # sh prints its pid and becomes Vexlo, so that a signal reaches Vexlo itself.
        return ([os.path.join(self.args.source, "scripts", "with-sim"), "--build", self.args.build,
                 "--target", self.model, "--state", self.bench.state] + list(sim_options)
                + ["--", "sh", "-c", 'echo "pid $$"; exec "$0" "$@"', self.program,
                   "-l", self.loader.name, "-c", command] + list(options))

    def run(self, command, *options, sim_options=(), stop=None, bound=RUN_BOUND_S):
        """stop: (signal, text, n): the signal is sent once the n-th line holding the text was written."""
        argv = self.argv(command, options, sim_options)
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

    recovers(iltram, "nothing")
    recovers(kelmot, "nothing")
    big = os.path.join(work, "big.hex")
    write_hex(big, [(iltram.loader.base, pattern(124 * 1024, 1))])
    whole_kelmot = os.path.join(work, "kelmot.hex")
    write_hex(whole_kelmot, [(kelmot.loader.base, pattern(256 * 1024, 2))])
    read_out = os.path.join(work, "read.hex")

    # The command timeout stops the task at its next loader call: one last line, the probe
    # closed before the process ends (the probe's last commands are those of closing it).
    # Paced as a real probe, so that the writes have begun and not ended when the time is up.
    r = iltram.run("program", "-i", big, "-t", "1000", "--no-skip", sim_options=["--pace-us", "200"],
                   bound=STOP_BOUND_S)
    ends(r, "ERROR: command timeout (1000 ms); the chip may be partly programmed", 2, "program timeout")
    recovers(iltram, "a program timeout")
    probe_log = os.path.join(work, "kelmot-timeout.log")
    # Paced as a real probe, so that the program is still running when the time is up.
    r = kelmot.run("program", "-i", whole_kelmot, "-t", "1500", sim_options=["--log", probe_log, "--pace-us", "200"],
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
    hung_program, hung_folder = private_program(args.build, os.path.join(work, "hung"))
    hung_elf = os.path.join(hung_folder, "FlashIltram.elf")
    patch_elf_halfword(hung_elf, elf_symbol(hung_elf, "FlashReadEntry") & ~1, THUMB_BRANCH_TO_SELF)
    hung = Chip(args, work, "iltram", "FlashIltram", hung_program)
    info = ["-e", "--info_memory"]
    info_read = ["-a", "0x%08X" % (iltram.loader.base + 0x100), "-s", "256", "-o", read_out] + info
    r = hung.run("verify", "-i", firmware[iltram], "-t", "4000", *info, bound=STOP_BOUND_S)
    ends(r, "ERROR: command timeout (4000 ms)", 2, "verify timeout in a hung loader call")
    c.check(r.elapsed > LOADER_CALL_S, "the stop waited for the loader call (%.1f s)" % r.elapsed, r)
    # A program stopped in its loader's init, before anything was erased or written: the chip
    # is not said to be partly programmed.
    os.mkdir(os.path.join(work, "hung_init"))
    init_program, init_folder = private_program(args.build, os.path.join(work, "hung_init"))
    init_elf = os.path.join(init_folder, "FlashIltram.elf")
    patch_elf_halfword(init_elf, elf_entry(init_elf) & ~1, THUMB_BRANCH_TO_SELF)
    r = Chip(args, work, "iltram", "FlashIltram", init_program).run(
        "program", "-i", big, stop=(signal.SIGINT, "Загрузчик Flash-памяти успешно записан", 1), bound=STOP_BOUND_S)
    ends(r, "ERROR: command interrupted", 2, "program stopped before it wrote anything")

    # Ctrl+C, SIGTERM and SIGHUP stop a task at its next safe point, exit code 2; an
    # interrupted read leaves no file. A read over the access port stops between two reports.
    whole_kelmot_read = ["-a", "0x%08X" % kelmot.loader.base, "-s", str(kelmot.loader.size), "-o", read_out]
    stream_log = os.path.join(work, "kelmot-read-stop.log")
    stops = [
        (iltram, "program", ["-i", big], signal.SIGINT, ("Выполняется запись данных", 10),
         "ERROR: command interrupted; the chip may be partly programmed"),
        (kelmot, "program", ["-i", whole_kelmot], signal.SIGHUP, ("Выполняется запись данных", 3),
         "ERROR: command interrupted; the chip may be partly programmed"),
        (hung, "read", info_read, signal.SIGTERM, ("Выполняется чтение данных из Flash-памяти", 1),
         "ERROR: command interrupted; nothing saved"),
        (kelmot, "read", whole_kelmot_read, signal.SIGTERM, ("% Чтение данных из памяти", 1),
         "ERROR: command interrupted; nothing saved"),
    ]
    for chip, command, options, sig, trigger, line in stops:
        # The read over the access port paced as a real probe's, so that the stop lands inside it.
        sim_options = ["--log", stream_log, "--pace-us", "500"] if chip is kelmot and command == "read" else []
        r = chip.run(command, *options, sim_options=sim_options, stop=(sig,) + trigger, bound=STOP_BOUND_S)
        what = "%s on %s stopped by %s" % (command, chip.model, sig.name)
        ends(r, line, 2, what)
        if sim_options:
            # Every word the probe read, the connection's and the core's included.
            with open(stream_log) as f:
                words = sum(l.count(WORD_READ) for l in f if l.startswith("DAP_Transfer "))
            c.check(words < kelmot.loader.size // 4,
                    what + ": the read stopped before its end (%d words read, %d asked)" % (words, kelmot.loader.size // 4))
        c.check(not os.path.exists(read_out), what + ": no output file")
        recovers(iltram if chip is hung else chip, what)

    # A read that leaves the flash: refused at once, naming the part outside; the loader
    # script's notice is a message, the refusal the error.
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
    # halves the write pieces take turns in.
    loader_elf = os.path.join(args.build, "flashloaders_plastic", "FlashIltram.elf")
    buffer_start = elf_symbol(loader_elf, "FlashBufferStart")
    buffer_end = elf_symbol(loader_elf, "FlashBufferEnd")
    small = os.path.join(work, "small.hex")
    write_hex(small, [(iltram.loader.base, pattern(0x1000, 3))])
    os.mkdir(os.path.join(work, "silent"))
    silent_program, silent_folder = private_program(args.build, os.path.join(work, "silent"))
    silent_elf = os.path.join(silent_folder, "FlashIltram.elf")
    flash_write = elf_symbol(silent_elf, "FlashWrite") & ~1
    for i, halfword in enumerate(THUMB_RETURN_OK):
        patch_elf_halfword(silent_elf, flash_write + 2 * i, halfword)
    for chip, sim_options, line, what in (
            (iltram, ["--fault", "fault:0x%08X-0x%08X" % (buffer_start + 0x100, buffer_end - 1)],
             "ERROR: Не удалось записать данные во Flash-память: сегмент 0x%08X (4096 байт)" % iltram.loader.base,
             "bus faults in the loader buffer"),
            (Chip(args, work, "iltram", "FlashIltram", silent_program), [],
             "ERROR: Сегмент 0x%08X (4096 байт) записан некорректно: контрольная сумма во Flash-памяти не "
             "совпадает с файлом" % iltram.loader.base,
             "a write routine that writes nothing")):
        r = chip.run("program", "-i", small, sim_options=sim_options)
        ends(r, line, 1, what)
        c.check("MESSAGE: Выбран неверный загрузчик!\n" in r.lines, what + ": the wrong-loader message stays", r)
        recovers(iltram, what)

    # No probe, no target: connection failures, exit code 2.
    for fault, line in (("no-probe", "ERROR: Программатор не найден"),
                        ("no-target", "ERROR: Не удалось подключиться к микроконтроллеру")):
        r = iltram.run("program", "-i", firmware[iltram], sim_options=["--fault", fault])
        ends(r, line, 2, fault)

    # The probe lost in the middle of a task: that is the error, exit code 2, no file.
    for command, options in (("program", ["-i", big]), ("verify", ["-i", big]),
                             ("read", ["-a", "0x%08X" % iltram.loader.base, "-s", "65536", "-o", read_out])):
        r = iltram.run(command, *options, sim_options=["--fault", "vanish:600"])
        ends(r, "ERROR: " + LOST, 2, command + " with the probe lost")
        c.check(not os.path.exists(read_out), command + " with the probe lost: no output file")
        recovers(iltram, command + " with the probe lost")

    # The probe lost after the last segment check, during kelmot's sign-off, the restart or the
    # reset pulse: the data are on the chip, but the chip was not signed off and restarted.
    log = os.path.join(work, "kelmot.log")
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
        r = kelmot.run("program", "-i", firmware[kelmot], sim_options=["--fault", "vanish:%d" % k])
        ends(r, "ERROR: " + NOT_SIGNED_OFF, 2, "probe lost after exchange %d (check %d, pulse %d)" % (k, checked, pulse_end))
        recovers(kelmot, "a probe lost after exchange %d" % k)

    # A loader script that fails is a message naming its file and line; the task goes on.
    program, folder = private_program(args.build, work)
    script = os.path.join(folder, "chip_id.js")
    scripts = (("throw", "var chip = 1;\nthrow new Error('boom');\n", 2, "Error: boom"),
               ("syntax error", "var chip = 1;\n\nvar x = ;\n", 3, "SyntaxError: "),
               ("unknown function", "dap.readMemory64(0);\n", 1, "TypeError: "))
    scripted = Chip(args, work, "iltram", "FlashIltram", program)
    for what, text, line, error in scripts:
        with open(script, "w") as f:
            f.write(text)
        r = scripted.run("program", "-i", firmware[iltram])
        ends(r, "OK: ПО успешно загружено", 0, "a script with a " + what)
        shown = "MESSAGE: Ошибка в скрипте %s, строка %d: %s" % (os.path.realpath(script), line, error)
        c.check(any(l.startswith(shown) for l in r.lines), "the script's %s is shown: %s" % (what, shown), r)

    # A read and a verify that ran the loader restart the chip at their end, as programming does.
    for command, options in (("read", ["-a", "0x%08X" % iltram.loader.base, "-s", "256", "-o", read_out]),
                             ("verify", ["-i", firmware[iltram]])):
        log = os.path.join(work, command + "-restart.log")
        r = iltram.run(command, *options, sim_options=["--log", log])
        c.check(r.code == 0 and r.last().startswith("OK: "), command + " through the loader", r)
        with open(log) as f:
            lines = f.readlines()
        last_read = max(i for i, line in enumerate(lines) if brings_data_back(line))
        after = "".join(lines[last_read:])
        c.check(AIRCR_RESET_WRITE in after and "output=0x80" in after,
                command + ": the chip is restarted after the loader's last read")
        if os.path.exists(read_out):
            os.remove(read_out)

    c.finish()


if __name__ == "__main__":
    main()
