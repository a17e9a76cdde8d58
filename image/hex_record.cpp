#include "image/hex_record.h"

#include <algorithm>
#include <array>

namespace hexrecord {
namespace {

constexpr quint32 kOffsetSpan = 0x10000;
constexpr char kDigits[] = "0123456789ABCDEF";

constexpr qint8 kNotADigit = -1;

// Digit values by character code, kNotADigit for everything that is no hexadecimal digit.
constexpr std::array<qint8, 256> makeDigitTable()
{
    std::array<qint8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<qint8>(c - '0');
        else if (c >= 'A' && c <= 'F')
            table[c] = static_cast<qint8>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<qint8>(c - 'a' + 10);
        else
            table[c] = kNotADigit;
    }
    return table;
}

constexpr std::array<qint8, 256> kDigitValue = makeDigitTable();

int digitValue(char c) { return kDigitValue[static_cast<quint8>(c)]; }

void appendByte(QByteArray& out, quint8 byte)
{
    out.append(kDigits[byte >> 4]);
    out.append(kDigits[byte & 0x0F]);
}

QByteArray extendedAddressLine(quint32 upper)
{
    const char bytes[2] = {static_cast<char>(upper >> 8), static_cast<char>(upper)};
    return line(ExtendedLinearAddress, 0, bytes, sizeof bytes);
}

}  // namespace

quint32 FieldReader::take(int digits)
{
    quint32 value = 0;
    bool valid = position + digits <= size;
    for (int i = 0; valid && i < digits; ++i) {
        const int digit = digitValue(text[position + i]);
        valid = digit >= 0;
        value = (value << 4) | static_cast<quint32>(digit);
    }
    position = std::min(position + digits, size);
    return valid ? value : 0;
}

quint8 FieldReader::takeByte()
{
    if (position + 2 > size) {
        position = size;
        return 0;
    }
    const int high = digitValue(text[position]);
    const int low = digitValue(text[position + 1]);
    position += 2;
    return high < 0 || low < 0 ? 0 : static_cast<quint8>((high << 4) | low);
}

RecordHeader FieldReader::takeHeader()
{
    RecordHeader header;
    header.length = takeByte();
    header.offset = static_cast<quint16>(take(4));
    header.type = takeByte();
    return header;
}

quint8 checksum(quint8 byteSum) { return static_cast<quint8>(-byteSum); }

QByteArray line(Type type, quint16 offset, const char* data, int size)
{
    QByteArray out;
    out.reserve(1 + 2 * (4 + size + 1) + 1);
    out.append(':');
    quint8 sum = 0;
    auto put = [&](quint8 byte) {
        appendByte(out, byte);
        sum = static_cast<quint8>(sum + byte);
    };
    put(static_cast<quint8>(size));
    put(static_cast<quint8>(offset >> 8));
    put(static_cast<quint8>(offset));
    put(type);
    for (int i = 0; i < size; ++i)
        put(static_cast<quint8>(data[i]));
    appendByte(out, checksum(sum));
    out.append('\n');
    return out;
}

QByteArray fileText(quint32 address, const QByteArray& data)
{
    QByteArray out;
    quint32 upper = address >> 16;
    quint32 offset = address & 0xFFFF;
    int remaining = data.size();
    int position = 0;
    out += extendedAddressLine(upper);

    // The first record only reaches the next 16-byte offset; every later one is full.
    int chunk = std::min(kMaxDataBytes - static_cast<int>(address % kMaxDataBytes), remaining);
    while (remaining > 0) {
        out += line(Data, static_cast<quint16>(offset), data.constData() + position, chunk);
        position += chunk;
        remaining -= chunk;
        offset = (offset + chunk) % kOffsetSpan;
        if (offset == 0 && remaining > 0)
            out += extendedAddressLine(++upper);
        chunk = std::min(kMaxDataBytes, remaining);
    }
    out += line(EndOfFile, 0, nullptr, 0);
    return out;
}

}  // namespace hexrecord
