#pragma once

// Why an ELF firmware file is refused: each fault of the file its own text.

#include <QString>

namespace elftexts {
inline const QString kCutShort = QStringLiteral("Ошибка в ELF-файле: файл обрезан, его заголовки неполны");
// The segment's load address; the file may have been cut short.
inline const QString kSegmentPastEnd =
    QStringLiteral("Ошибка в ELF-файле: данные сегмента 0x%1 лежат за концом файла, файл может быть обрезан");
inline const QString kNot32Bit = QStringLiteral("Ошибка в ELF-файле: файл 64-битный, нужен 32-битный");
inline const QString kNotLittleEndian =
    QStringLiteral("Ошибка в ELF-файле: порядок байтов старшим вперёд, нужен младшим вперёд");
// The file's machine number.
inline const QString kNotArm = QStringLiteral("Ошибка в ELF-файле: программа не для процессора Arm (машина %1)");
// The segment's load address, its size in the file and in memory.
inline const QString kFileSizeOverMemorySize =
    QStringLiteral("Ошибка в ELF-файле: сегмент 0x%1 занимает в файле %2 байт, больше, чем в памяти (%3 байт)");
// %1 the first address that two segments both load, in hexadecimal.
inline const QString kOverlap = QStringLiteral("Ошибка в ELF-файле: пересечение данных по адресу 0x%1");
}  // namespace elftexts
