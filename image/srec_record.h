#pragma once

#include <QByteArray>
#include <QtGlobal>

// Motorola S-record text, both ways: the fields of one record line and the lines of a whole file
// written for one block of bytes.
//
// A record is "S", its type digit, then in hexadecimal: the byte count (of the address, data
// and checksum bytes that follow), the address (2, 3 or 4 bytes by type, big-endian), the data,
// and the checksum, the ones' complement of the 8-bit sum of count, address and data bytes.
namespace srecord {

enum Type : quint8 {
    Header = 0,
    Data16 = 1,
    Data24 = 2,
    Data32 = 3,
    Count16 = 5,  // the number of data records before it, in its address field
    Count24 = 6,
    Start32 = 7,  // the start address; it ends the file
    Start24 = 8,
    Start16 = 9,
};

constexpr int kMaxDataBytes = 16;

struct Record
{
    quint8 type = 0;
    quint32 address = 0;  // for a count record: the count
    QByteArray data;

    bool isData() const { return type == Data16 || type == Data24 || type == Data32; }
    bool isCount() const { return type == Count16 || type == Count24; }
    bool isTermination() const { return type == Start32 || type == Start24 || type == Start16; }
};

// Why a line that starts with "S" is no usable record.
enum class RecordFault {
    None,
    Malformed,        // digits missing, not hexadecimal, or not as many as the byte count says
    UnsupportedType,  // S4, or a type that is no digit
    Checksum,
};

// Decodes one record line (its "S" first, no whitespace around it) into `record`. The type is
// judged first, so that an S4 record says what it is whatever follows.
RecordFault parseRecord(const char* line, int size, Record& record);

// The count a count record holds, cut to its field (S5: 16 bits, S6: 24 bits).
quint32 countField(quint8 type, quint64 dataRecords);

// A line that is plainly meant as an S-record: "S", a digit, then hexadecimal digits only.
bool looksLikeRecord(const char* line, int size);

// The whole file for `data` at `address`: an empty S0 header, S3 records of up to 16 bytes
// aligned to 16-byte addresses after the first, and an S7 record with `address`, each line
// ending in "\n".
QByteArray fileText(quint32 address, const QByteArray& data);

}  // namespace srecord
