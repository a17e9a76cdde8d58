#pragma once

#include <QByteArray>
#include <QSaveFile>

#include "image/file_format.h"

// The writer of data read back from a target: one block of bytes at one address, as Intel HEX
// (data records of up to 16 bytes with extended linear address records and an end-of-file
// record), as S-records (S3 records with an S7) or as the raw bytes.
// The file is written under a temporary name beside it and takes its name only when every byte
// has reached the disk: a failed write leaves no file and an existing one as it was.
class HexWriter
{
public:
    void setOutputDevice(QSaveFile* target);
    bool writeHex(quint32 address, const QByteArray& data);
    // `format` Hex, Srec or Bin (anything else is written as HEX).
    bool writeData(FileFormat format, quint32 address, const QByteArray& data);

private:
    QSaveFile* output = nullptr;
};
