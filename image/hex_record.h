#pragma once

#include <QByteArray>
#include <QtGlobal>

// Intel HEX record text, both ways: the fields of one record line and the lines of a whole
// file written for one block of bytes.
namespace hexrecord {

enum Type : quint8 {
    Data = 0x00,
    EndOfFile = 0x01,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

constexpr int kMaxDataBytes = 16;

// One record as its line holds it: byte count, low 16 address bits, type, data, checksum.
// Decoding the next line reuses the bytes.
struct Record
{
    quint8 type = 0;
    quint16 offset = 0;
    QByteArray bytes;  // the whole record

    const char* data() const;
    int size() const;
    quint8 dataByte(int i) const { return static_cast<quint8>(data()[i]); }
};

// Why a line that starts with ":" is no usable record.
enum class RecordFault {
    None,
    Malformed,        // digits missing, not hexadecimal, or not as many as the byte count says
    UnsupportedType,  // anything but 00, 01, 03, 04 and 05
    Checksum,
};

// Decodes one record line (its ":" first, no whitespace around it) into `record`.
// The type is judged before the length, so that a segment address record says what it is.
RecordFault parseRecord(const char* line, int size, Record& record);

// The 8-bit two's complement of the byte sum, as the record's checksum field holds it.
quint8 checksum(quint8 byteSum);

// One record line ending in "\n", upper-case digits.
QByteArray line(Type type, quint16 offset, const char* data, int size);

// The whole file for `data` at `address`: an extended linear address record, data records of up
// to 16 bytes aligned to 16-byte offsets after the first, a new extended linear address record
// at each 64 KB boundary, and the end-of-file record.
QByteArray fileText(quint32 address, const QByteArray& data);

}  // namespace hexrecord
