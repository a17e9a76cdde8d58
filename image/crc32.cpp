/*
 * Computes a reflected CRC-32 bit by bit, with no lookup table; empty input leaves the start
 * value, whose complement is 0.
 */
#include "image/crc32.h"

namespace {
constexpr quint32 kReflectedPolynomial = 0xEDB88320;
constexpr quint32 kStart = 0xFFFFFFFF;
}  // namespace

quint32 crc32::ieee(const QByteArray& data)
{
    quint32 crc = kStart;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    }
    return ~crc;
}
