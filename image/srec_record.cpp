/*
 * Turns an S-record line into its fields and a block of bytes into a whole S-record text.
 * parseRecord goes from type to digits, length and checksum, and fills address and data last, so a
 * refused line leaves those two as they were. fileText writes its records through appendRecord.
 * Both directions share addressBytes and byteSum, so a change to either affects reading and
 * writing alike.
 */
#include "image/srec_record.h"

#include <algorithm>

#include "image/hex_digits.h"

namespace srecord {
namespace {

constexpr int kUnsupported = -1;
constexpr int kTypeDigits = 2;      // "S" and the type digit
constexpr int kShortestRecord = 4;  // "S", type and the two digits of the count

// The address bytes of a type; kUnsupported for S4 and anything that is no type.
int addressBytes(quint8 type)
{
    switch (type) {
    case Header:
    case Data16:
    case Count16:
    case Start16: return 2;
    case Data24:
    case Count24:
    case Start24: return 3;
    case Data32:
    case Start32: return 4;
    default: return kUnsupported;
    }
}

// Header and data records carry data; count and start records only their address field.
bool carriesData(quint8 type) { return type == Header || type == Data16 || type == Data24 || type == Data32; }

quint8 byteSum(const QByteArray& bytes)
{
    quint8 sum = 0;
    for (const char b : bytes)
        sum = static_cast<quint8>(sum + static_cast<quint8>(b));
    return sum;
}

void appendRecord(QByteArray& out, Type type, quint32 address, const char* data, int size)
{
    const int width = addressBytes(type);
    QByteArray bytes;
    // The count covers address, data and checksum but not itself: an empty S0 header has 2 + 0 + 1
    // = 3 and becomes S0030000FC.
    bytes.append(static_cast<char>(width + size + 1));
    for (int i = width - 1; i >= 0; --i)
        bytes.append(static_cast<char>(address >> (8 * i)));
    bytes.append(data, size);
    bytes.append(static_cast<char>(~byteSum(bytes)));
    out.append('S');
    out.append(static_cast<char>('0' + type));
    for (const char b : bytes)
        hexdigits::appendByte(out, static_cast<quint8>(b));
    out.append('\n');
}

}  // namespace

RecordFault parseRecord(const char* line, int size, Record& record)
{
    if (size < kTypeDigits || line[0] != 'S')
        return RecordFault::Malformed;
    const char typeDigit = line[1];
    record.type = static_cast<quint8>(typeDigit - '0');
    const int width = typeDigit >= '0' && typeDigit <= '9' ? addressBytes(record.type) : kUnsupported;
    if (width == kUnsupported)
        return RecordFault::UnsupportedType;
    const int digits = size - kTypeDigits;
    QByteArray bytes;
    // The length is tested first because bytes[0] below needs the two count digits; an odd digit
    // would leave half a byte.
    if (size < kShortestRecord || digits % 2 != 0 || !hexdigits::decode(line + kTypeDigits, digits / 2, bytes))
        return RecordFault::Malformed;
    const int count = static_cast<quint8>(bytes[0]);
    // An S1 record with count 0x13 has 19 - 2 - 1 = 16 data bytes; a count too small for address
    // and checksum goes negative and is refused.
    const int dataSize = count - width - 1;
    if (bytes.size() != 1 + count || dataSize < 0 || (dataSize > 0 && !carriesData(record.type)))
        return RecordFault::Malformed;
    // The sum here includes the checksum, the complement of all before it, so a good record gives
    // 0xFF, as 0x03 + 0xFC does.
    if (byteSum(bytes) != 0xFF)
        return RecordFault::Checksum;
    record.address = 0;
    for (int i = 0; i < width; ++i)
        record.address = (record.address << 8) | static_cast<quint8>(bytes[1 + i]);
    record.data = bytes.mid(1 + width, dataSize);
    return RecordFault::None;
}

quint32 countField(quint8 type, quint64 dataRecords)
{
    // After 70000 data records an S5 field holds 70000 - 65536 = 4464.
    const quint64 mask = type == Count16 ? 0xFFFF : 0xFFFFFF;
    return static_cast<quint32>(dataRecords & mask);
}

bool looksLikeRecord(const char* line, int size)
{
    if (size < kShortestRecord || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return false;
    return std::all_of(line + kTypeDigits, line + size, [](char c) { return hexdigits::value(c) >= 0; });
}

QByteArray fileText(quint32 address, const QByteArray& data)
{
    QByteArray out;
    appendRecord(out, Header, 0, nullptr, 0);
    // The first record only reaches the next 16-byte address; every later one is full.
    int position = 0;
    // At address 0x1005 the first record takes 16 - 5 = 11 bytes and the next starts at 0x1010;
    // empty data gives no S3 record.
    int chunk = std::min(kMaxDataBytes - static_cast<int>(address % kMaxDataBytes), data.size());
    while (position < data.size()) {
        appendRecord(out, Data32, address + static_cast<quint32>(position), data.constData() + position, chunk);
        position += chunk;
        chunk = std::min(kMaxDataBytes, data.size() - position);
    }
    appendRecord(out, Start32, address, nullptr, 0);
    return out;
}

}  // namespace srecord
