#pragma once

// The command line's texts: the tags of its lines, its refusals of options, the result lines
// that no task gives, and the texts of the text channels (-c rtt, -c swo) and of runs on several
// probes.

#include <QString>

namespace clitexts {
// The tags that begin each line.
inline const QString kProgressTag = QStringLiteral("PROGRESS: ");
inline const QString kInfoTag = QStringLiteral("INFO: ");
inline const QString kMessageTag = QStringLiteral("MESSAGE: ");
inline const QString kOkTag = QStringLiteral("OK: ");
inline const QString kErrorTag = QStringLiteral("ERROR: ");

// Result lines of a run that no task result decides; the notes follow a stopped task's line.
inline const QString kInterrupted = QStringLiteral("ERROR: command interrupted");
// %1 the timeout in milliseconds.
inline const QString kTimedOut = QStringLiteral("ERROR: command timeout (%1 ms)");
inline const QString kNoResult = QStringLiteral("ERROR: no command result");
inline const QString kNothingSavedNote = QStringLiteral("; nothing saved");
inline const QString kPartlyProgrammedNote = QStringLiteral("; the chip may be partly programmed");
inline const QString kPartlyErasedNote = QStringLiteral("; the flash may be partly erased");
inline const QString kBusy = QStringLiteral("ERROR: programmer is busy (another command is in progress)");
inline const QString kInvalidInput = QStringLiteral("invalid input file");
inline const QString kNoDisplay =
    QStringLiteral("ERROR: no display for the window; use --loader and --command to run a command without one");

// Options refused; %1 the value given.
inline const QString kNoLoader = QStringLiteral("ERROR: --loader not specified");
inline const QString kNoCommand = QStringLiteral("ERROR: --command not specified (program|verify|erase|read)");
inline const QString kUnknownCommand =
    QStringLiteral("ERROR: unknown command --command=%1 (allowed: program|verify|erase|read)");
inline const QString kNoInput = QStringLiteral("ERROR: --input is required for program/verify");
inline const QString kNoOutput = QStringLiteral("ERROR: --output is required for read");
inline const QString kUnknownPackage = QStringLiteral("ERROR: unknown package --package=%1 (allowed: plastic|ceramic)");
// %2 the largest timeout.
inline const QString kBadTimeout = QStringLiteral("ERROR: invalid --timeout=%1 (whole milliseconds from 1 to %2)");
inline const QString kBadAddress =
    QStringLiteral("ERROR: invalid --addr=%1 (a 32-bit hexadecimal address, 0x allowed)");
inline const QString kBadSize = QStringLiteral(
    "ERROR: invalid --size=%1 (bytes, decimal or 0x-prefixed hexadecimal, or decimal with K or M, up to 32 bits)");
inline const QString kUnknownFormat = QStringLiteral("ERROR: unknown --format=%1 (allowed: hex|elf|bin|srec)");
inline const QString kElfNotWritten =
    QStringLiteral("ERROR: --format=elf cannot be written by read (allowed: hex|bin|srec)");
// %1 the command, %2 what it works on without a range (kWholeMainFlash or kWholeChip).
inline const QString kRangeHalf =
    QStringLiteral("ERROR: --addr and --size go together for %1 (without both: the whole %2)");
inline const QString kWholeMainFlash = QStringLiteral("main flash");
inline const QString kWholeChip = QStringLiteral("chip");
inline const QString kBinaryWithoutAddress =
    QStringLiteral("ERROR: -a/--addr is required for a raw binary input (.bin): the address its first byte loads at");

// The loader catalogue; %1 the folder, the package or the loader.
inline const QString kNoDescriptions = QStringLiteral("ERROR: no .flash descriptions found in loader directory '%1'");
inline const QString kAvailableLoaders = QStringLiteral("Available loaders (package %1):");
inline const QString kLoaderNotFound = QStringLiteral("ERROR: loader '%1' not found.");

// The probe choice; %1 a serial number or a list of them, %2 what is attached.
inline const QString kNoProbeAttached = QStringLiteral("no probe attached");
inline const QString kProbesAttached = QStringLiteral("probes attached: ");
inline const QString kSerialNamesNone = QStringLiteral("ERROR: --serial names no probe");
inline const QString kSerialAndAll = QStringLiteral("ERROR: --serial and --all exclude each other");
inline const QString kSerialNotFound = QStringLiteral("ERROR: probe %1 not found; %2");
inline const QString kSeveralProbes =
    QStringLiteral("ERROR: several probes attached (%1): choose one with --serial, or use --all");
// Runs on several probes; %1 the placeholder of the serial number, or the exit code.
inline const QString kOutputPerProbe = QStringLiteral(
    "ERROR: with several probes --output must name one file per probe: put %1 in it, e.g. -o dump-%1.hex");
inline const QString kRunNotStarted = QStringLiteral("cannot start the run on this probe: ");
inline const QString kRunCrashed = QStringLiteral("the run on this probe ended abnormally");
inline const QString kRunWithoutResult = QStringLiteral("the run on this probe ended without a result (exit code %1)");

inline const QString kBadRttChannel = QStringLiteral("ERROR: invalid --rtt-channel=%1 (an up-channel from 0 to %2)");
inline const QString kNoRttInput = QStringLiteral("ERROR: --input=%1 is no file (an ELF file with _SEGGER_RTT)");
inline const QString kRttStopped = QStringLiteral("Вывод RTT остановлен: принято %1 байт");
inline const QString kSwoStopped = QStringLiteral("Вывод SWO остановлен: принято %1 байт");
inline const QString kOneProbeOnly =
    QStringLiteral("ERROR: the rtt and swo commands run on one probe: choose it with --serial");
}  // namespace clitexts
