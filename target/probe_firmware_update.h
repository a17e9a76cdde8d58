#pragma once

// The probe firmware update exchange (vendor command DAP_FirmwareUpdate, 0x84):
//
//   start   0x84 0x01 size:u32 crc:u16      write-only: the probe leaves for its boot loader
//   data    0x84 0x02 n:u8 n image bytes    answer byte 1: status, non-zero when accepted

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace probefw {

constexpr quint8 kCommandId = 0x84;
constexpr quint8 kStart = 1;
constexpr quint8 kData = 2;
constexpr int kMaxChunk = 255;                // the count field is one byte
constexpr int kChunkHeader = 4;               // report framing the probe keeps for itself

const QString kStableResource = QStringLiteral(":/firmware/firmware_stable.bin");
const QString kBetaResource = QStringLiteral(":/firmware/firmware_beta.bin");

QByteArray encodeStart(quint32 imageSize, quint16 crc);
// Bytes of the next data chunk for a packet size; 0 when the packet has no room for data.
int chunkLength(quint16 packetSize, int bytesLeft);

}  // namespace probefw
