#include "target/probe_firmware_update.h"

#include <QtEndian>

namespace probefw {

QByteArray encodeStart(quint32 imageSize, quint16 crc)
{
    char request[8];
    request[0] = static_cast<char>(kCommandId);
    request[1] = static_cast<char>(kStart);
    qToLittleEndian(imageSize, request + 2);
    qToLittleEndian(crc, request + 6);
    return QByteArray(request, sizeof request);
}

int chunkLength(quint16 packetSize, int bytesLeft)
{
    const int room = qMax(0, static_cast<int>(packetSize) - kChunkHeader);
    return qMin(qMin(room, kMaxChunk), bytesLeft);
}

}  // namespace probefw
