/*
 * Turns raw memory bits into display text, and typed text back into bits with a write width. Both
 * directions branch on the ValueType that typeFromName finds for a type's name. formatValue uses
 * just the low bits its type covers, so a caller may read wider than needed; formatArray builds
 * its elements from bytes and passes them through formatValue. In the other direction, number text
 * that cannot be converted becomes 0 and is not reported.
 */
#include "core/value_format.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace valueformat {
namespace {

// Names are compared exactly, case and spaces included: "8bit" does not find "8 bit".
struct TypeEntry
{
    const char* name;
    ValueType type;
};

// In the order the names are tried; the first match wins.
constexpr TypeEntry kTypes[] = {
    {"8 bit", ValueType::Hex8},    {"16 bit", ValueType::Hex16},  {"32 bit", ValueType::Hex32},
    {"64 bit", ValueType::Hex64},  {"bin 8", ValueType::Bin8},    {"bin 16", ValueType::Bin16},
    {"bin 32", ValueType::Bin32},  {"uint32", ValueType::UInt32}, {"int32", ValueType::Int32},
    {"uint16", ValueType::UInt16}, {"int16", ValueType::Int16},   {"uint8", ValueType::UInt8},
    {"int8", ValueType::Int8},     {"float", ValueType::Float},   {"double", ValueType::Double},
};

// Counts significant digits, not decimals: 3.14159265 shows as 3.14159 and 1234567 as 1.23457e+06.
constexpr int kGeneralPrecision = 6;
constexpr int kHexBase = 16;
constexpr int kBinBase = 2;
constexpr int kDecBase = 10;

// For 8 bits the mask is (1 << 8) - 1 = 0xFF. Shifting a 64-bit value by 64 is undefined, so that
// width returns early.
quint64 lowBits(quint64 raw, int bits) { return bits >= 64 ? raw : raw & ((quint64(1) << bits) - 1); }

// Upper case is applied before the prefix is joined, which keeps the "x" small: 0xab at width 4
// gives "0x00AB". Padding does not shorten a longer number, so callers mask the value first.
QString digits(const char* prefix, quint64 value, int base, int width)
{
    return QLatin1String(prefix) + QString::number(value, base).toUpper().rightJustified(width, QLatin1Char('0'));
}

float floatFromBits(quint32 bits)
{
    // Copies the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleFromBits(quint64 bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

quint32 bitsOfFloat(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

quint64 bitsOfDouble(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Conversions that fail count as 0.
quint64 unsignedOrZero(const QString& text, int base)
{
    bool ok = false;
    // Numbers beyond 32 bits fail as well: 4294967296 gives 0, not a wrapped value.
    const uint v = text.toUInt(&ok, base);
    return ok ? v : 0;
}

quint64 signedOrZero(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, kDecBase);
    // Going through quint32 keeps the upper half clear: -1 becomes 0xFFFFFFFF, not 64 set bits.
    return ok ? static_cast<quint32>(v) : 0;
}

quint64 binaryOrZero(const QString& text, int bits)
{
    // The window demands "0b" and exactly `bits` digits: the last `bits` characters are the digits.
    return unsignedOrZero(text.right(bits), kBinBase);
}

}  // namespace

ValueType typeFromName(const QString& name)
{
    for (const TypeEntry& entry : kTypes) {
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    return ValueType::Unknown;
}

QString generalFormat(double value)
{
    // Streams spell NaN differently between platforms, some with a sign, so the text is fixed
    // here.
    if (std::isnan(value))
        return QStringLiteral("nan");
    std::ostringstream out;
    // The global locale could bring a decimal comma or digit grouping into the number.
    out.imbue(std::locale::classic());
    out << std::setprecision(kGeneralPrecision) << value;
    return QString::fromStdString(out.str());
}

QString formatValue(quint64 raw, ValueType type)
{
    switch (type) {
    case ValueType::Hex8: return digits("0x", lowBits(raw, 8), kHexBase, 2);
    case ValueType::Hex16: return digits("0x", lowBits(raw, 16), kHexBase, 4);
    case ValueType::Hex32: return digits("0x", lowBits(raw, 32), kHexBase, 8);
    case ValueType::Hex64: return digits("0x", raw, kHexBase, 16);
    case ValueType::Bin8: return digits("0b", lowBits(raw, 8), kBinBase, 8);
    case ValueType::Bin16: return digits("0b", lowBits(raw, 16), kBinBase, 16);
    case ValueType::Bin32: return digits("0b", lowBits(raw, 32), kBinBase, 32);
    case ValueType::UInt32: return QString::number(static_cast<quint32>(raw));
    case ValueType::Int32: return QString::number(static_cast<qint32>(static_cast<quint32>(raw)));
    case ValueType::UInt16: return QString::number(static_cast<quint16>(raw));
    // Cut to the width first, then read as signed: 0x1FFFE becomes 0xFFFE, shown as -2.
    case ValueType::Int16: return QString::number(static_cast<qint16>(static_cast<quint16>(raw)));
    case ValueType::UInt8: return QString::number(static_cast<quint8>(raw));
    case ValueType::Int8: return QString::number(static_cast<qint8>(static_cast<quint8>(raw)));
    case ValueType::Float: return generalFormat(floatFromBits(static_cast<quint32>(raw)));
    case ValueType::Double: return generalFormat(doubleFromBits(raw));
    case ValueType::Unknown: break;
    }
    return QStringLiteral("Error");
}

MemoryWrite parseValue(const QString& text, ValueType type)
{
    switch (type) {
    // Not cut to 8 bits here: "1FF" returns 0x1FF, and Core::writeMem masks it to 0xFF.
    case ValueType::Hex8: return {8, unsignedOrZero(text, kHexBase)};
    case ValueType::Hex16: return {16, unsignedOrZero(text, kHexBase)};
    case ValueType::Hex32: return {32, unsignedOrZero(text, kHexBase)};
    case ValueType::Hex64: {
        bool ok = false;
        // Parsed separately because unsignedOrZero stops at 32 bits.
        const qulonglong v = text.toULongLong(&ok, kHexBase);
        return {64, ok ? v : 0};
    }
    case ValueType::Bin8: return {8, binaryOrZero(text, 8)};
    case ValueType::Bin16: return {16, binaryOrZero(text, 16)};
    case ValueType::Bin32: return {32, binaryOrZero(text, 32)};
    case ValueType::UInt32: return {32, unsignedOrZero(text, kDecBase)};
    case ValueType::Int32: return {32, signedOrZero(text)};
    case ValueType::UInt16: return {16, lowBits(unsignedOrZero(text, kDecBase), 16)};
    case ValueType::Int16: return {16, lowBits(signedOrZero(text), 16)};
    case ValueType::UInt8: return {8, lowBits(unsignedOrZero(text, kDecBase), 8)};
    // -1 arrives as 0xFFFFFFFF and leaves as 0xFF; 300 (0x12C) leaves as 0x2C.
    case ValueType::Int8: return {8, lowBits(signedOrZero(text), 8)};
    case ValueType::Float: {
        bool ok = false;
        const float f = text.toFloat(&ok);
        return {32, bitsOfFloat(ok ? f : 0.0f)};
    }
    case ValueType::Double: {
        bool ok = false;
        const double d = text.toDouble(&ok);
        return {64, bitsOfDouble(ok ? d : 0.0)};
    }
    case ValueType::Unknown: break;
    }
    return {};
}

// The prefix is optional and may be in either case: " 0X1f " gives 31. Text that is not hex gives
// 0.
quint32 parseHexWord(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    return static_cast<quint32>(unsignedOrZero(digits, kHexBase));
}

QStringList formatArray(const QByteArray& data, quint32 count, quint32 typeSize, ValueType type)
{
    QStringList lines;
    // Keeps zero out of the division below and the byte shifts within 64 bits, the largest being
    // 56.
    if (typeSize != 1 && typeSize != 2 && typeSize != 4 && typeSize != 8)
        return lines;
    // Whole elements count, a partial tail is dropped: 10 bytes of 4-byte elements with count 5
    // give min(5, 2) = 2 lines.
    const quint64 complete = qMin<quint64>(count, static_cast<quint64>(data.size()) / typeSize);
    for (quint64 i = 0; i < complete; ++i) {
        quint64 raw = 0;
        // Lowest byte first: 78 56 34 12 becomes 0x12345678. Without the quint8 cast, a signed
        // char of 0x80 or above would extend its sign over the higher bytes.
        for (quint32 b = 0; b < typeSize; ++b)
            raw |= quint64(static_cast<quint8>(data.at(static_cast<int>(i * typeSize + b)))) << (8 * b);
        lines << formatValue(raw, type);
    }
    return lines;
}

}  // namespace valueformat
