#include "image/program_image.h"

#include <QFileInfo>

#include "core/debug_line.h"
#include "image/crc16.h"
#include "tasks/cmsisdap.h"

namespace {
const QString kOpenFailed = QStringLiteral("Не удалось открыть файл!");
}  // namespace

bool isHexFileName(const QString& fileName)
{
    const QString tail = fileName.right(3);
    return tail == QLatin1String("hex") || tail == QLatin1String("HEX");
}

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
    FirmwareReader* const chosen = isHexFileName(firmware->fileName()) ? static_cast<FirmwareReader*>(&hex) : &elf;
    if (!chosen->open(firmware))
        return Opened::Unreadable;
    reader = chosen;
    refusal = chosen->checkImage(dataSize);
    if (refusal.isEmpty())
        return Opened::Ok;
    close();
    return Opened::Refused;
}

void ProgramImage::close()
{
    if (FirmwareReader* const current = reader.exchange(nullptr))
        current->close();
    if (file)
        file->close();
}

bool ProgramImage::nextSegment(quint32& address, QByteArray& data)
{
    if (FirmwareReader* const current = reader.load())
        return current->nextSegment(address, data);
    data.clear();
    return false;
}

// The file is opened and checked as a task's preparation opens it; its CRC runs over the
// segments in the order the tasks send them.
bool cmsisdap::_loadFirmwareFile(QFile& file, quint16& crc)
{
    if (!openFirmwareImage(&file, QStringLiteral("Error to open firmware file"), kOpenFailed))
        return false;

    quint16 reg = 0;
    debugLine("CRC " + crcText(reg));
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = firmwareImage.nextSegment(address, data);
        debugLine(QStringLiteral("Size = %1").arg(data.size()));
        reg = crc16::feed(reg, data);
        debugLine("CRC " + crcText(reg));
    }
    crc = crc16::finish(reg);
    firmwareImage.close();
    return true;
}
