#pragma once

#include <QByteArray>
#include <QtGlobal>

// The 32-bit block checksum the loader images answer from FlashChecksum32Entry, computed here
// from the same bytes. It runs over the aligned little-endian words that hold the range, the
// bytes outside the range counted as zero, each word taken by sum = (sum ^ word) * prime, and
// then the byte count the same way. For a given word every step is a bijection of the sum (the
// prime is odd), so any change confined to one word always changes the result, which a CRC-16
// cannot promise; and since steps do not commute, swapped or moved words show too.
namespace blockChecksum {

// The checksum of data as it lies in memory from address on (only address's low two bits
// matter: they place the data in its first word).
quint32 of(const QByteArray& data, quint32 address);

}  // namespace blockChecksum
