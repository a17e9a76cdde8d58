#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <atomic>
#include <optional>

#include "image/bin_file.h"
#include "image/elf_file.h"
#include "image/file_format.h"
#include "image/hex_file.h"
#include "image/image_segments.h"
#include "image/srec_file.h"

// The CRC as the messages show it: exactly four upper-case hexadecimal digits.
QString crcText(quint16 crc);

// A path that exists but is no regular file (a FIFO, a device, a folder): opening it may wait
// for ever, and renaming a file over it must not happen.
bool isSpecialFile(const QString& path);

// The firmware file a task or a load reads, through the reader its form selects (firmwareFormat);
// the one place that opens and closes the readers. A preparation opens it on the main thread, the worker
// thread reads it and closes it at the task's end; isOpen may be asked from either.
//
// The file is read once: open reads every segment into memory and keeps them after close, and
// the next open of the same file (same path, size, modification and status change times, and form) takes them over
// instead of reading it again, so that the CRC shown on loading, the fit check, the plan and the
// task all work on one read. A file changed since (size or times) is read afresh. While open the file stays open
// as well, as the task's.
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
    bool isOpen() const { return held.load(); }
    quint32 size() const { return dataSize; }
    // The segments of the open image, in the order the reader delivered them (the last one
    // included, even when empty); none when nothing is open.
    const ImageSegments& segments() const;
    // What nextSegment delivered: a segment with more to follow, the last segment, or nothing
    // (no data) because no image is open.
    enum class Segment { More, Last, NotOpen };
    Segment nextSegment(quint32& address, QByteArray& data);

private:
    // What tells a file apart from what it was when its segments were read. The status change
    // time moves with every write, also where a tool sets the modification time back; the times
    // count to the millisecond.
    struct FileStamp
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QDateTime statusChanged;
        FirmwareForm form;

        bool operator==(const FileStamp& other) const;
    };
    FileStamp stampOf(const QFile& file) const;
    Opened read(QFile* file, const FileStamp& stamp, QString& refusal);
    FirmwareReader& readerFor(FileFormat format);

    hexFile hex;
    elfFile elf;
    srecFile srec;
    binFile bin;
    FirmwareForm chosenForm;
    std::atomic<bool> held{false};
    QFile* file = nullptr;
    // The last file read whole: where it came from, the reader that read it and its segments.
    std::optional<FileStamp> readFrom;
    FirmwareReader* readBy = nullptr;
    ImageSegments image;
    quint32 dataSize = 0;
    int cursor = 0;
};
