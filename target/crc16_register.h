#pragma once

// CRC-16/XMODEM as a running register: bytes are shifted in most significant bit first,
// 0x1021 is XORed in when a one is shifted out; finishing shifts in 16 zero bits.

#include <QByteArray>
#include <QtGlobal>

class Crc16Register
{
public:
    void feed(const QByteArray& bytes)
    {
        for (char byte : bytes) {
            for (int bit = 7; bit >= 0; --bit)
                shiftIn((static_cast<quint8>(byte) >> bit) & 1);
        }
    }
    quint16 raw() const { return reg; }
    quint16 finished() const
    {
        Crc16Register copy = *this;
        for (int bit = 0; bit < 16; ++bit)
            copy.shiftIn(0);
        return copy.reg;
    }
    static quint16 of(const QByteArray& bytes)
    {
        Crc16Register crc;
        crc.feed(bytes);
        return crc.finished();
    }

private:
    static constexpr quint16 kPolynomial = 0x1021;
    void shiftIn(int bit)
    {
        const bool out = reg & 0x8000;
        reg = static_cast<quint16>((reg << 1) | bit);
        if (out)
            reg ^= kPolynomial;
    }
    quint16 reg = 0;
};
