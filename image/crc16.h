#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR) in the register
// form the loader images use on the target: data bits are shifted into the register most
// significant first, and the register is finished by shifting in 16 zero bits. The tasks keep
// the unfinished register between segments and finish it once.
namespace crc16 {

constexpr quint16 kPolynomial = 0x1021;

quint16 feed(quint16 reg, const char* data, qsizetype size);
inline quint16 feed(quint16 reg, const QByteArray& data) { return feed(reg, data.constData(), data.size()); }
quint16 finish(quint16 reg);

// The finished CRC of one byte stream.
inline quint16 xmodem(const QByteArray& data) { return finish(feed(0, data)); }

}  // namespace crc16
