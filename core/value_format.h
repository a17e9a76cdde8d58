#pragma once

// Memory values as the CPU page shows them: fifteen representations chosen by a type name.
// Pure functions, no probe: Core reads or writes the raw value around them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace valueformat {

enum class ValueType {
    Hex8,
    Hex16,
    Hex32,
    Hex64,
    Bin8,
    Bin16,
    Bin32,
    UInt32,
    Int32,
    UInt16,
    Int16,
    UInt8,
    Int8,
    Float,
    Double,
    Unknown,
};

// The type for a name ("16 bit", "int8", ...), compared case-sensitively; Unknown otherwise.
ValueType typeFromName(const QString& name);

// The text of a raw little-endian value; a type uses only the low bits its width covers.
// Unknown gives "Error".
QString formatValue(quint64 raw, ValueType type);

// printf's "%g" with precision 6, independent of the process locale; "nan" for every NaN.
QString generalFormat(double value);

// What to write for a text typed under a type: `bits` is 8, 16, 32 or 64, 0 for Unknown.
// Text that does not convert gives the value 0.
struct MemoryWrite
{
    int bits = 0;
    quint64 value = 0;
};
MemoryWrite parseValue(const QString& text, ValueType type);

// A word typed in hexadecimal (an address, a register value), with or without "0x" and
// surrounding blanks; text that does not convert gives 0.
quint32 parseHexWord(const QString& text);

// One line per element of a saved array, for at most `count` elements of `typeSize` bytes
// (1, 2, 4 or 8; any other size gives no lines). Only elements whose bytes all lie in `data`
// are formatted, so a short read never yields values made of bytes that were not read.
QStringList formatArray(const QByteArray& data, quint32 count, quint32 typeSize, ValueType type);

}  // namespace valueformat
