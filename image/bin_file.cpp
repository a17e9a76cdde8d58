/*
 * Hands out a raw binary as a single segment at loadAddress, because the bytes carry no address
 * themselves; nextSegment gives data only after open has succeeded.
 */
#include "image/bin_file.h"

#include <algorithm>
#include <limits>

#include "base/debug_line.h"

bool binFile::open(QIODevice* newDevice)
{
    device = newDevice;
    return device && device->open(QIODevice::ReadOnly);
}

void binFile::close()
{
    if (device)
        device->close();
}

QString binFile::checkImage(quint32& size)
{
    debugLine(formLine());
    size = 0;
    if (!loadAddress)
        return imagetexts::kBinWithoutAddress;
    const qint64 fileSize = device ? device->size() : 0;
    if (fileSize <= 0)
        return imagetexts::kNothingToLoad;
    // Caps the size instead of letting the cast wrap: a file of exactly 4 GiB gives 4294967295,
    // not 0.
    size = static_cast<quint32>(std::min<qint64>(fileSize, std::numeric_limits<quint32>::max()));
    debugLine(sizeLine(size));
    return {};
}

QString binFile::formLine() const { return QStringLiteral("Program file is raw binary"); }

QString binFile::sizeLine(quint32 size) const
{
    return QStringLiteral("Binary data size = %1 at 0x%2")
        .arg(size)
        .arg(loadAddress.value_or(0), 8, 16, QLatin1Char('0'));
}

// A file that cannot be read whole gives no data: a part of it must never pass for the image.
bool binFile::nextSegment(quint32& address, QByteArray& data)
{
    data.clear();
    address = loadAddress.value_or(0);
    // Rewinding first lets a repeated call read the whole file again.
    if (!device || !device->isOpen() || !loadAddress || !device->seek(0))
        return false;
    const qint64 fileSize = device->size();
    data = device->readAll();
    if (data.size() != fileSize)
        data.clear();
    // False means that no segment follows, even when data was just filled; only empty data shows
    // that nothing was read.
    return false;
}
