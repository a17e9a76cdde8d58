#include "target/probe_firmware_update.h"

#include "probe/dap_commands.h"

namespace probefw {

namespace {
constexpr int kChunkReserve = 4;  // the report bytes the update keeps free besides the data
}

int chunkLength(quint16 packetSize, int bytesLeft)
{
    const int room = qMax(0, static_cast<int>(packetSize) - kChunkReserve);
    return qMin(qMin(room, dap::kFirmwareDataMaxChunk), bytesLeft);
}

}  // namespace probefw
