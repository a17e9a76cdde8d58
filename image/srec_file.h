#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "image/record_file.h"

// Why the reader refused a file.
enum class SrecFault {
    None,
    Empty,            // no line but blank ones
    NotARecord,       // a line that is neither blank nor a record
    Malformed,        // a record whose digits are missing, not hexadecimal or not its length
    UnsupportedType,  // S4, or a type that is no digit
    Checksum,
    CountMismatch,  // an S5 or S6 record that does not count the data records before it
    NoData,         // records, but not one data byte
    NoTermination,  // the text ends before its S7, S8 or S9 record: cut short
};

// Motorola S-record reader for firmware files: open, checkImage (the checks and the build of
// the segments), then nextSegment until it answers false (the last segment comes with false),
// then close.
// Lines end in LF, CR LF or CR; blank lines are skipped, every other line must be a record, and
// the file must reach its termination record (S7, S8 or S9: its start address is ignored, and
// what follows it is not read). The header (S0) is checked and ignored, S1, S2 and S3 carry
// data at 16-, 24- and 32-bit addresses, and S5 and S6 must count the data records before them.
// Segments are ascending, disjoint and never touching, as those of a HEX file.
class srecFile : public RecordFile
{
public:
    QString checkImage(quint32& size) override;
    QString formLine() const override;
    QString sizeLine(quint32 size) const override;
    SrecFault fault() const { return lastFault; }
    // The user's text for the fault, naming the line where there is one.
    QString faultText() const;

private:
    void buildSegments() override;
    void forgetFile() override;

    quint64 dataSize = 0;
    SrecFault lastFault = SrecFault::None;
    int faultLine = 0;
    quint8 faultType = 0;
    quint32 countGiven = 0;   // CountMismatch: what the count record says
    quint64 countBefore = 0;  // and how many data records came before it
};
