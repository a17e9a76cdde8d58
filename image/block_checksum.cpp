#include "image/block_checksum.h"

namespace {
// FNV-1a's 32-bit start and prime, taken a word at a time.
constexpr quint32 kStart = 0x811C9DC5;
constexpr quint32 kPrime = 0x01000193;
constexpr quint32 kWordBytes = 4;

quint32 step(quint32 sum, quint32 word) { return (sum ^ word) * kPrime; }
}  // namespace

quint32 blockChecksum::of(const QByteArray& data, quint32 address)
{
    quint32 sum = kStart;
    quint32 word = 0;
    quint32 lane = address % kWordBytes;
    for (const char byte : data) {
        word |= static_cast<quint32>(static_cast<quint8>(byte)) << (8 * lane);
        if (++lane == kWordBytes) {
            sum = step(sum, word);
            word = 0;
            lane = 0;
        }
    }
    if (lane != 0 && !data.isEmpty())  // the last word, partly filled
        sum = step(sum, word);
    return step(sum, static_cast<quint32>(data.size()));
}
