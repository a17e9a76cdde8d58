#pragma once

#include <QByteArray>
#include <QtGlobal>

// Intel HEX record text, both ways: the fields of one record word and the lines of a whole
// file written for one block of bytes.
namespace hexrecord {

enum Type : quint8 {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

constexpr int kMaxDataBytes = 16;

// The fields every record starts with: byte count, low 16 address bits, type.
struct RecordHeader
{
    quint8 length = 0;
    quint16 offset = 0;
    quint8 type = 0;

    // The header's part of the record checksum.
    quint8 byteSum() const { return static_cast<quint8>(length + (offset >> 8) + offset + type); }
};

// Reads the fields of one record word (its ":" already removed) from the start, in order.
// A field with a digit that is missing or not hexadecimal reads as 0.
class FieldReader
{
public:
    explicit FieldReader(const QByteArray& word) : text(word.constData()), size(word.size()) {}
    quint32 take(int digits);
    quint8 takeByte();
    RecordHeader takeHeader();

private:
    const char* text;
    int size;
    int position = 0;
};

// The 8-bit two's complement of the byte sum, as the record's checksum field holds it.
quint8 checksum(quint8 byteSum);

// One record line ending in "\n", upper-case digits.
QByteArray line(Type type, quint16 offset, const char* data, int size);

// The whole file for `data` at `address`: an extended linear address record, data records of up
// to 16 bytes aligned to 16-byte offsets after the first, a new extended linear address record
// at each 64 KB boundary, and the end-of-file record.
QByteArray fileText(quint32 address, const QByteArray& data);

}  // namespace hexrecord
