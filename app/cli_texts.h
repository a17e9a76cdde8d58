#pragma once

// The command line's texts of the text channels (-c rtt, -c swo).

#include <QString>

namespace clitexts {
inline const QString kBadRttChannel = QStringLiteral("ERROR: invalid --rtt-channel=%1 (an up-channel from 0 to %2)");
inline const QString kNoRttInput = QStringLiteral("ERROR: --input=%1 is no file (an ELF file with _SEGGER_RTT)");
inline const QString kRttStopped = QStringLiteral("Вывод RTT остановлен: принято %1 байт");
inline const QString kSwoStopped = QStringLiteral("Вывод SWO остановлен: принято %1 байт");
inline const QString kOneProbeOnly =
    QStringLiteral("ERROR: the rtt and swo commands run on one probe: choose it with --serial");
}  // namespace clitexts
