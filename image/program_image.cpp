#include "image/program_image.h"

#include <QDebug>

#include "image/crc16.h"
#include "tasks/cmsisdap.h"

namespace {
constexpr int kFileKindNone = 0;
constexpr int kFileKindHex = 1;
constexpr int kFileKindElf = 2;
const QString kOpenFailed = QStringLiteral("Не удалось открыть файл!");
const QString kChecksumError = QStringLiteral("Ошибка контрольной суммы в файле");
const QString kOverlapError = QStringLiteral("Ошибка в hex-файле: пересечение данных по адресу 0x");
}  // namespace

bool isHexFileName(const QString& fileName)
{
    const QString tail = fileName.right(3);
    return tail == QLatin1String("hex") || tail == QLatin1String("HEX");
}

QString crcText(quint16 crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

bool cmsisdap::_loadFirmwareFile(QFile& file, quint16& crc)
{
    const bool hexKind = isHexFileName(file.fileName());
    if (!hexKind) {
        if (!elf.open(&file)) {
            emit ShowInfoMessage(kOpenFailed);
            return false;
        }
        imageSize = elf.loadSize();
        fileKind = kFileKindElf;
        qDebug().noquote() << "ELF data size =" << imageSize;
    } else {
        if (!hex.open(&file)) {
            emit ShowInfoMessage(kOpenFailed);
            return false;
        }
        imageSize = hex.dataSize();
        if (imageSize == 0) {
            emit ShowInfoMessage(kChecksumError);
            hex.close();
            return false;
        }
        if (!hex.checkOverlap()) {
            emit ShowInfoMessage(kOverlapError + QString::number(hex.overlapAddress(), 16).toUpper());
            hex.close();
            return false;
        }
        fileKind = kFileKindHex;
        qDebug().noquote() << "Hex data size =" << imageSize;
    }

    quint16 reg = 0;
    qDebug().noquote() << "CRC" << crcText(reg);
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = hexKind ? hex.nextSegment(address, data) : elf.nextSegment(address, data);
        qDebug().noquote() << "Size =" << data.size();
        reg = crc16::feed(reg, data);
        qDebug().noquote() << "CRC" << crcText(reg);
    }
    crc = crc16::finish(reg);

    if (hexKind)
        hex.close();
    else
        elf.close();
    fileKind = kFileKindNone;
    return true;
}
