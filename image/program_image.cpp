#include "image/program_image.h"

#include <QFileInfo>

bool isSpecialFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

QString crcText(quint16 crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

ProgramImage::Opened ProgramImage::open(QFile* firmware, QString& refusal)
{
    close();
    file = firmware;
    FirmwareReader* const chosen = &readerFor(firmwareFormat(*firmware, firmware->fileName(), chosenFormat));
    if (!chosen->open(firmware)) {
        refusal = chosen->openFault();
        return refusal.isEmpty() ? Opened::Unreadable : Opened::Refused;
    }
    reader = chosen;
    refusal = chosen->checkImage(dataSize);
    if (refusal.isEmpty())
        return Opened::Ok;
    close();
    return Opened::Refused;
}

void ProgramImage::setForm(const FirmwareForm& form)
{
    chosenFormat = form.format;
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
    if (FirmwareReader* const current = reader.exchange(nullptr))
        current->close();
    if (file)
        file->close();
}

ProgramImage::Segment ProgramImage::nextSegment(quint32& address, QByteArray& data)
{
    FirmwareReader* const current = reader.load();
    if (current == nullptr) {
        data.clear();
        return Segment::NotOpen;
    }
    return current->nextSegment(address, data) ? Segment::More : Segment::Last;
}
