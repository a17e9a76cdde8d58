/*
 * Packs the bytes into little-endian words positioned by the address, feeds each word and then the
 * byte count to two running sums, and joins the sums into 64 bits.
 */
#include "image/block_checksum.h"

#include <QRandomGenerator>

namespace {
// FNV-1a's 32-bit prime, taken a word at a time.
constexpr quint32 kPrime = 0x01000193;
constexpr quint32 kWordBytes = 4;
constexpr int kRotation = 16;

struct Lanes
{
    quint32 a;
    quint32 b;
    quint32 key;

    void step(quint32 word)
    {
        a = (a ^ word) * kPrime;
        const quint32 keyed = word * key;
        b = (b ^ ((keyed >> kRotation) | (keyed << (32 - kRotation)))) * key;
    }
};
}  // namespace

blockChecksum::Seeds blockChecksum::freshSeeds()
{
    QRandomGenerator* random = QRandomGenerator::system();
    return {random->generate(), random->generate()};
}

quint64 blockChecksum::of(const QByteArray& data, quint32 address, Seeds seeds)
{
    // Setting the lowest bit keeps the key odd, so a multiplication modulo 2^32 loses no
    // information.
    Lanes lanes{seeds.a, seeds.b, seeds.b | 1};
    quint32 word = 0;
    // For address 0x1002 the first byte lands in bits 16 to 23, and two bytes complete the first
    // word.
    quint32 lane = address % kWordBytes;
    for (const char byte : data) {
        word |= static_cast<quint32>(static_cast<quint8>(byte)) << (8 * lane);
        if (++lane == kWordBytes) {
            lanes.step(word);
            word = 0;
            lane = 0;
        }
    }
    if (lane != 0 && !data.isEmpty())  // the last word, partly filled
        lanes.step(word);
    lanes.step(static_cast<quint32>(data.size()));
    return static_cast<quint64>(lanes.b) << 32 | lanes.a;
}
