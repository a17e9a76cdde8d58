#include "uart_line.h"

namespace vsim {

uint8_t sampleUartFrame(uint8_t byte, uint32_t sentBaud, uint32_t receiverBaud)
{
    if (sentBaud == 0 || receiverBaud == 0)
        return 0xFF;
    constexpr unsigned kDataBits = 8;
    uint8_t received = 0;
    for (unsigned k = 0; k < kDataBits; ++k) {
        // The receiver samples data bit k in the middle of its own bit time after the start edge;
        // the line then carries bit floor(t * sentBaud) of the sender's frame.
        const uint64_t senderBit = (uint64_t(2 * k + 3) * sentBaud) / (2ull * receiverBaud);
        const bool level = senderBit == 0           ? false
                           : senderBit <= kDataBits ? ((byte >> (senderBit - 1)) & 1u) != 0
                                                    : true;
        if (level)
            received |= uint8_t(1u << k);
    }
    return received;
}

}  // namespace vsim
