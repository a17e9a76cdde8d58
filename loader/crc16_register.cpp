/*
 * Computes a CRC one bit at a time in a register; finish works on a copy, so a stream can be
 * finished and then fed further.
 */
#include "loader/crc16_register.h"

namespace {
constexpr quint16 kPolynomial = 0x1021;
constexpr quint16 kTopBit = 0x8000;

// The polynomial applies only when a one leaves the top: 0x8000 with a zero bit gives 0x1021.
quint16 shiftIn(quint16 reg, bool bit)
{
    const bool carry = (reg & kTopBit) != 0;
    reg = static_cast<quint16>((reg << 1) | (bit ? 1 : 0));
    return carry ? static_cast<quint16>(reg ^ kPolynomial) : reg;
}
}  // namespace

void Crc16Register::feed(const QByteArray& bytes)
{
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        for (int bit = 7; bit >= 0; --bit)
            value = shiftIn(value, (byte >> bit) & 1);
    }
}

quint16 Crc16Register::finished() const { return finish(value); }

quint16 Crc16Register::finish(quint16 raw)
{
    for (int i = 0; i < 16; ++i)
        raw = shiftIn(raw, false);
    return raw;
}

quint16 Crc16Register::of(const QByteArray& bytes)
{
    Crc16Register reg;
    reg.feed(bytes);
    return reg.finished();
}
