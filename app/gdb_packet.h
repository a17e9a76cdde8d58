#pragma once

// The GDB remote protocol's bytes, as pure functions: packet framing and checksums, the reader
// that cuts a client's byte stream into packets, acknowledgements and interrupts, binary
// escaping, hexadecimal fields and the CRC-32 of qCRC.
//
//   $<payload>#<two hex digits: the payload's byte sum mod 256>     a packet
//   +  -                                                              its acknowledgement
//   0x03                                                              an interrupt (Ctrl-C)
//   binary data escape '#', '$', '}' and '*' as '}' followed by the byte XOR 0x20.

#include <QByteArray>
#include <QVector>
#include <optional>

namespace gdbrsp {

constexpr char kInterrupt = 0x03;
// The largest packet the server takes (what qSupported's PacketSize says, with room for the
// framing); a longer one is dropped as bad.
constexpr int kPacketSize = 0x4000;

struct Event
{
    enum Kind { Packet, Ack, Nack, Interrupt, BadChecksum };
    Kind kind = Packet;
    QByteArray payload;  // a packet's payload, unescaped of nothing (binary escapes stay)
};

// Collects a client's bytes and hands out what they make, in order. Bytes outside a packet
// that are none of '+', '-' and 0x03 are dropped, and so is a packet longer than kPacketSize
// (a BadChecksum event): a client cannot make the server hold more.
class PacketReader
{
public:
    void feed(const QByteArray& bytes);
    std::optional<Event> next();

private:
    QByteArray pending;
};

quint8 checksum(const QByteArray& payload);
QByteArray frame(const QByteArray& payload);

QByteArray escapeBinary(const QByteArray& data);
// Empty optional when an escape byte ends the data.
std::optional<QByteArray> unescapeBinary(const QByteArray& data);

// A hexadecimal number (no prefix, at most 8 digits); none for anything else.
std::optional<quint32> parseHex(const QByteArray& text);
// "addr,length" as m, M, X, qCRC and vFlashErase give them; the rest after a ':' into `rest`.
struct AddressLength
{
    quint32 address = 0;
    quint32 length = 0;
    QByteArray rest;
};
std::optional<AddressLength> parseAddressLength(const QByteArray& text);

// Two hexadecimal digits: a signal number, a register number, an exit code.
QByteArray hexByte(int value);

// A register's value as GDB reads it: the bytes of the little-endian word in hexadecimal.
QByteArray registerHex(quint32 value);
std::optional<quint32> parseRegisterHex(const QByteArray& hex);

// The CRC-32 GDB's compare-sections computes: polynomial 0x04C11DB7, most significant bit
// first, initial value 0xFFFFFFFF, no final inversion.
quint32 crc32(const QByteArray& data, quint32 crc = 0xFFFFFFFF);

// A part of a qXfer document: "m" and the part when more follows, "l" and the last part.
QByteArray xferPart(const QByteArray& document, quint32 offset, quint32 length);

}  // namespace gdbrsp
