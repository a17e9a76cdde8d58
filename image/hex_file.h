#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QVector>

#include "image/hex_writer.h"
#include "image/record_file.h"

// Why the reader refused a file: dataSize answered 0.
enum class HexFault {
    None,
    Empty,            // no line but blank ones
    NotARecord,       // a line that is neither blank nor a record
    Malformed,        // a record whose digits are missing, not hexadecimal or not its length
    UnsupportedType,  // a record type other than 00, 01, 03, 04, 05
    Checksum,
    NoData,       // records, but not one data byte
    NoEndOfFile,  // the text ends before its end-of-file record: cut short
};

// Intel HEX reader (the firmware files); the writer of data read back from a target is
// HexWriter (image/hex_writer.h), reached through the same object.
//
// Reader: open, dataSize (the one pass over the text: checks, size and segments), checkOverlap
// (whether that pass found data for one place twice), then nextSegment until it answers false
// (the last segment comes with false), then close; checkImage is dataSize and checkOverlap with
// the user's text for a refusal.
// Lines end in LF, CR LF or CR; blank lines are skipped, every other line must be a record, and
// the file must reach its end-of-file record (what follows it is not read). Start address
// records (03, 05) are checked and ignored; zero-length data records carry nothing.
// Segments are ascending, disjoint and never touching: records that touch are joined, a gap of
// any size (even one byte) starts a new segment, and overlapping data refuse the whole file.
class hexFile : public QObject, public RecordFile
{
    Q_OBJECT
public:
    explicit hexFile(QObject* parent = nullptr);

    // Reader.
    QString checkImage(quint32& size) override;
    QString formLine() const override;
    QString sizeLine(quint32 size) const override;
    quint32 dataSize();
    HexFault fault() const;
    // The user's text for the fault of the last dataSize, naming the line where there is one.
    QString faultText() const;
    bool checkOverlap();
    quint32 overlapAddress() const;

    // The writer, kept apart; a read task's data go through HexWriter itself.
    void setOutputDevice(QSaveFile* target) { writer.setOutputDevice(target); }
    bool writeHex(quint32 address, const QByteArray& data) { return writer.writeHex(address, data); }

private:
    void buildSegments() override;
    void forgetFile() override;

    HexWriter writer;
    HexFault lastFault = HexFault::None;
    int faultLine = 0;
    quint8 faultType = 0;
    quint64 totalSize = 0;  // the data bytes of all data records
};
