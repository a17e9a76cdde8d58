#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/XMODEM in register form, as the loaders compute it: bytes are shifted in most
// significant bit first (polynomial 0x1021, start 0); finishing shifts in 16 zero bits.
// A finished register over a byte stream is the stream's CRC-16/XMODEM.
class Crc16Register
{
public:
    explicit Crc16Register(quint16 start = 0) : value(start) {}

    void feed(const QByteArray& bytes);
    quint16 raw() const { return value; }
    quint16 finished() const;

    static quint16 finish(quint16 raw);
    static quint16 of(const QByteArray& bytes);

private:
    quint16 value;
};
