#pragma once

#include <QFile>
#include <QString>
#include <atomic>

#include "image/bin_file.h"
#include "image/elf_file.h"
#include "image/file_format.h"
#include "image/hex_file.h"
#include "image/srec_file.h"

// The CRC as the messages show it: exactly four upper-case hexadecimal digits.
QString crcText(quint16 crc);

// A path that exists but is no regular file (a FIFO, a device, a folder): opening it may wait
// for ever, and renaming a file over it must not happen.
bool isSpecialFile(const QString& path);

// The firmware file a task or a load reads, through the reader its form selects (firmwareFormat);
// the one place that opens and closes the readers. A preparation opens it on the main thread, the worker
// thread reads it and closes it at the task's end; isOpen may be asked from either.
class ProgramImage
{
public:
    enum class Opened { Ok, Unreadable, Refused };

    // Closes what was open, then opens and checks the file. Unreadable: the reader could not open
    // it; Refused: it is faulty or cannot be loaded, `refusal` says why (the image is closed again).
    Opened open(QFile* file, QString& refusal);
    // How the next files are read (by their names unless the user said otherwise); only while
    // nothing is open.
    void setForm(const FirmwareForm& form);
    void close();
    bool isOpen() const { return reader.load() != nullptr; }
    quint32 size() const { return dataSize; }
    // What nextSegment delivered: a segment with more to follow, the last segment, or nothing
    // (no data) because no image is open.
    enum class Segment { More, Last, NotOpen };
    Segment nextSegment(quint32& address, QByteArray& data);

private:
    FirmwareReader& readerFor(FileFormat format);

    hexFile hex;
    elfFile elf;
    srecFile srec;
    binFile bin;
    FileFormat chosenFormat = FileFormat::ByName;
    std::atomic<FirmwareReader*> reader{nullptr};
    QFile* file = nullptr;
    quint32 dataSize = 0;
};
