#pragma once

#include <QString>

// Addresses in texts: 8 upper-case hexadecimal digits; CRC values: 4.
inline QString hex8(quint32 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }
inline QString hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }
