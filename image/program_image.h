#pragma once

#include <QString>

// How a firmware file is read: only the last three characters of its name count, compared
// case-sensitively with "hex" and "HEX" (so "x.Hex" is read as ELF, and "xhex" as HEX).
bool isHexFileName(const QString& fileName);

// The CRC as the messages show it: exactly four upper-case hexadecimal digits.
QString crcText(quint16 crc);

// A path that exists but is no regular file (a FIFO, a device, a folder): opening it may wait
// for ever, and renaming a file over it must not happen.
bool isSpecialFile(const QString& path);
