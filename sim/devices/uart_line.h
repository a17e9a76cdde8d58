// One asynchronous serial frame (start bit, 8 data bits LSB first, stop bit) sent at one rate
// and sampled by a receiver at another: what the receiver gets. Equal or near rates give the
// byte itself; rates far apart give the garbled byte a real receiver would assemble.
#pragma once

#include <cstdint>

namespace vsim {

uint8_t sampleUartFrame(uint8_t byte, uint32_t sentBaud, uint32_t receiverBaud);

}  // namespace vsim
