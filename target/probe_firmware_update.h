#pragma once

// The probe firmware images and how an image is cut into DAP_FirmwareUpdate data chunks.

#include <QString>
#include <QtGlobal>

namespace probefw {

const QString kStableResource = QStringLiteral(":/firmware/firmware_stable.bin");
const QString kBetaResource = QStringLiteral(":/firmware/firmware_beta.bin");

// Bytes of the next data chunk for a packet size: at most P - 4 and at most 255 (the count
// field is one byte); 0 when the packet has no room for data.
int chunkLength(quint16 packetSize, int bytesLeft);

}  // namespace probefw
