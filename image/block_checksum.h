#pragma once

#include <QByteArray>
#include <QtGlobal>

// The block check the loader images answer from FlashBlockCheckEntry, computed here from the
// same bytes. Two 32-bit lanes run over the aligned little-endian words that hold the range (the
// bytes outside it counted as zero) and then over the byte count:
//   lane A: a = (a ^ word) * prime                               from seed A
//   lane B: b = (b ^ rotate_right(word * key, 16)) * key         from seed B, key = seed B | 1
// Lane A on its own is forgeable: a word changed at will and the next one changed to undo its
// effect on the sum leave it equal. Lane B takes each word only through the key, a secret of the
// run (the seeds are drawn afresh for each program task), so a later word can undo a change only
// for one who knows it; the rotation brings the product's high bits, where a change of the top
// bit alone would stay, into the multiplier's reach. Together the two give 64 bits.
namespace blockChecksum {

struct Seeds
{
    quint32 a = 0;
    quint32 b = 0;
};

// Seeds nobody can guess, for one run.
Seeds freshSeeds();

// The check of data as it lies in memory from address on (only address's low two bits matter:
// they place the data in its first word): lane B in the upper half, lane A in the lower.
quint64 of(const QByteArray& data, quint32 address, Seeds seeds);

}  // namespace blockChecksum
