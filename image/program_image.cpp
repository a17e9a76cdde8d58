#include "image/program_image.h"

#include <QFileInfo>

#include "base/debug_line.h"

bool isSpecialFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

QString crcText(quint16 crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

bool ProgramImage::FileStamp::operator==(const FileStamp& other) const
{
    return path == other.path && size == other.size && modified == other.modified &&
           statusChanged == other.statusChanged && form.format == other.form.format &&
           form.loadAddress == other.form.loadAddress;
}

ProgramImage::FileStamp ProgramImage::stampOf(const QFile& firmware) const
{
    const QFileInfo info(firmware.fileName());
    return {firmware.fileName(), info.exists() ? info.size() : -1, info.lastModified(),
            info.fileTime(QFileDevice::FileMetadataChangeTime), chosenForm};
}

ProgramImage::Opened ProgramImage::open(QFile* firmware, QString& refusal)
{
    close();
    file = firmware;
    const FileStamp stamp = stampOf(*firmware);
    if (readFrom && *readFrom == stamp) {
        // The file as it was read: its check is not run again, but logged as it was then.
        if (!firmware->open(QIODevice::ReadOnly))
            return Opened::Unreadable;
        debugLine(readBy->formLine());
        debugLine(readBy->sizeLine(dataSize));
    } else {
        const Opened opened = read(firmware, stamp, refusal);
        if (opened != Opened::Ok)
            return opened;
        if (!firmware->open(QIODevice::ReadOnly))
            return Opened::Unreadable;
    }
    cursor = 0;
    held = true;
    return Opened::Ok;
}

// Every segment the reader hands out, the last one included, as a task would take them.
ProgramImage::Opened ProgramImage::read(QFile* firmware, const FileStamp& stamp, QString& refusal)
{
    readFrom.reset();
    image.clear();
    dataSize = 0;
    FirmwareReader* const chosen = &readerFor(firmwareFormat(*firmware, firmware->fileName(), chosenForm.format));
    if (!chosen->open(firmware)) {
        refusal = chosen->openFault();
        return refusal.isEmpty() ? Opened::Unreadable : Opened::Refused;
    }
    refusal = chosen->checkImage(dataSize);
    bool more = refusal.isEmpty();
    while (more) {
        ImageSegment segment;
        more = chosen->nextSegment(segment.address, segment.data);
        image.append(segment);
    }
    chosen->close();
    if (!refusal.isEmpty())
        return Opened::Refused;
    readFrom = stamp;
    readBy = chosen;
    return Opened::Ok;
}

void ProgramImage::setForm(const FirmwareForm& form)
{
    chosenForm = form;
    bin.setLoadAddress(form.loadAddress);
}

FirmwareReader& ProgramImage::readerFor(FileFormat format)
{
    switch (format) {
    case FileFormat::Hex: return hex;
    case FileFormat::Srec: return srec;
    case FileFormat::Bin: return bin;
    case FileFormat::ByName:
    case FileFormat::Elf: break;
    }
    return elf;
}

void ProgramImage::close()
{
    if (file)
        file->close();
    held = false;
}

const ImageSegments& ProgramImage::segments() const
{
    static const ImageSegments none;
    return held ? image : none;
}

ProgramImage::Segment ProgramImage::nextSegment(quint32& address, QByteArray& data)
{
    data.clear();
    if (!held)
        return Segment::NotOpen;
    if (cursor >= image.size())
        return Segment::Last;
    address = image[cursor].address;
    data = image[cursor].data;
    ++cursor;
    return cursor < image.size() ? Segment::More : Segment::Last;
}
