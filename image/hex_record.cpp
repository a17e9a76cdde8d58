#include "image/hex_record.h"

#include <algorithm>

#include "image/hex_digits.h"

namespace hexrecord {
namespace {

constexpr quint32 kOffsetSpan = 0x10000;

// Byte count, two address bytes and type before the data; the checksum after them.
constexpr int kRecordHeaderBytes = 4;
constexpr int kRecordFrameBytes = kRecordHeaderBytes + 1;

// Both marks are negative, so neither can equal a real byte count (0 to 255).
constexpr int kAnyLength = -1;
constexpr int kUnsupported = -2;

// The data length a record type must have (data records any); kUnsupported for the types not
// read.
int fixedDataLength(quint8 type)
{
    switch (type) {
    case Data: return kAnyLength;
    case EndOfFile: return 0;
    case ExtendedLinearAddress: return 2;
    case StartSegmentAddress:
    case StartLinearAddress: return 4;
    default: return kUnsupported;
    }
}

QByteArray extendedAddressLine(quint32 upper)
{
    // High byte first: upper 0x0801 is written as 08 01.
    const char bytes[2] = {static_cast<char>(upper >> 8), static_cast<char>(upper)};
    return line(ExtendedLinearAddress, 0, bytes, sizeof bytes);
}

}  // namespace

RecordFault parseRecord(const char* line, int size, Record& record)
{
    const int digits = size - 1;
    if (size == 0 || line[0] != ':' || digits % 2 != 0 || digits / 2 < kRecordFrameBytes)
        return RecordFault::Malformed;
    QByteArray& bytes = record.bytes;
    if (!hexdigits::decode(line + 1, digits / 2, bytes))
        return RecordFault::Malformed;
    const auto byte = [&bytes](int i) { return static_cast<quint8>(bytes[i]); };
    const int length = byte(0);
    record.type = byte(3);
    record.offset = static_cast<quint16>((byte(1) << 8) | byte(2));
    const int fixedLength = fixedDataLength(record.type);
    if (fixedLength == kUnsupported)
        return RecordFault::UnsupportedType;
    if (bytes.size() != kRecordFrameBytes + length || (fixedLength != kAnyLength && length != fixedLength))
        return RecordFault::Malformed;
    quint8 sum = 0;
    for (const char b : bytes)
        sum = static_cast<quint8>(sum + static_cast<quint8>(b));
    if (sum != 0)
        return RecordFault::Checksum;
    return RecordFault::None;
}

const char* Record::data() const { return bytes.constData() + kRecordHeaderBytes; }

// The count byte equals the real data length only after parseRecord has returned None.
int Record::size() const { return static_cast<quint8>(bytes[0]); }

quint8 checksum(quint8 byteSum) { return static_cast<quint8>(-byteSum); }

QByteArray line(Type type, quint16 offset, const char* data, int size)
{
    QByteArray out;
    out.reserve(1 + 2 * (4 + size + 1) + 1);
    out.append(':');
    quint8 sum = 0;
    auto put = [&](quint8 byte) {
        hexdigits::appendByte(out, byte);
        sum = static_cast<quint8>(sum + byte);
    };
    put(static_cast<quint8>(size));
    put(static_cast<quint8>(offset >> 8));
    put(static_cast<quint8>(offset));
    put(type);
    for (int i = 0; i < size; ++i)
        put(static_cast<quint8>(data[i]));
    hexdigits::appendByte(out, checksum(sum));
    out.append('\n');
    return out;
}

// Empty data gives just the address record and the end-of-file record. For 20 bytes at 0x0800FFF8,
// the first record holds 8 bytes at FFF8, then an address record with 0801 follows, then 12 bytes
// at 0000.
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
        // Records end on 16-byte offsets while data remain, so none crosses a 64 KB boundary and
        // the offset lands exactly on 0. Data that end at the boundary get no further address
        // record.
        if (offset == 0 && remaining > 0)
            out += extendedAddressLine(++upper);
        chunk = std::min(kMaxDataBytes, remaining);
    }
    out += line(EndOfFile, 0, nullptr, 0);
    return out;
}

}  // namespace hexrecord
