#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-32 (IEEE: reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF), the 32-bit
// checksum the loader images answer from FlashChecksum32Entry.
namespace crc32 {

quint32 ieee(const QByteArray& data);

}  // namespace crc32
