/*
 * Takes GDB's remote serial protocol apart and puts replies together. PacketReader buffers
 * incoming bytes, and next takes one event per call from the front, so it is called until it
 * answers nothing. Payloads come out still escaped, and binary replies must be escaped before
 * frame, because the checksum covers the escaped bytes. The parsers answer malformed text with an
 * empty optional, not with a number.
 */
#include "app/gdb_packet.h"

namespace gdbrsp {

namespace {

constexpr char kStart = '$';
constexpr char kEnd = '#';
constexpr char kEscape = '}';
constexpr char kRunLength = '*';
constexpr char kEscapeXor = 0x20;
constexpr int kChecksumDigits = 2;
constexpr int kWordHexDigits = 8;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An unescaped '*' in a reply would be read by GDB as run-length encoding.
bool needsEscape(char byte) { return byte == kStart || byte == kEnd || byte == kEscape || byte == kRunLength; }

}  // namespace

void PacketReader::feed(const QByteArray& bytes) { pending.append(bytes); }

std::optional<Event> PacketReader::next()
{
    while (!pending.isEmpty()) {
        const char first = pending.at(0);
        // Tested only at the front of the buffer: the same bytes inside a packet belong to its
        // payload.
        if (first == '+' || first == '-' || first == kInterrupt) {
            pending.remove(0, 1);
            return Event{first == '+' ? Event::Ack : first == '-' ? Event::Nack : Event::Interrupt, {}};
        }
        if (first != kStart) {
            pending.remove(0, 1);
            continue;
        }
        const int end = pending.indexOf(kEnd);
        // Keeps a packet without an end from growing the buffer without limit. The whole buffer is
        // dropped and reported like a damaged packet.
        if (end < 0 && pending.size() > kPacketSize + kChecksumDigits) {
            pending.clear();
            return Event{Event::BadChecksum, {}};
        }
        // The packet is still arriving: its bytes stay buffered, and a later call looks at them
        // again.
        if (end < 0 || pending.size() < end + 1 + kChecksumDigits)
            return std::nullopt;
        const QByteArray payload = pending.mid(1, end - 1);
        const std::optional<quint32> sum = parseHex(pending.mid(end + 1, kChecksumDigits));
        pending.remove(0, end + 1 + kChecksumDigits);
        // For "$g#67" the payload "g" sums to 0x67 and passes; digits that are not hexadecimal
        // fail like a wrong sum.
        if (!sum || *sum != checksum(payload))
            return Event{Event::BadChecksum, {}};
        return Event{Event::Packet, payload};
    }
    return std::nullopt;
}

quint8 checksum(const QByteArray& payload)
{
    quint8 sum = 0;
    for (const char byte : payload)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    return sum;
}

QByteArray frame(const QByteArray& payload)
{
    // "OK" sums to 0x9A and becomes "$OK#9a"; the padding keeps a small sum at two digits.
    return kStart + payload + kEnd + QByteArray::number(checksum(payload), 16).rightJustified(kChecksumDigits, '0');
}

QByteArray escapeBinary(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char byte : data) {
        if (needsEscape(byte)) {
            out.append(kEscape);
            // '}' (0x7D) goes out as 0x7D 0x5D, '#' (0x23) as 0x7D 0x03, so a '#' in the payload
            // cannot end the packet early.
            out.append(static_cast<char>(byte ^ kEscapeXor));
        } else {
            out.append(byte);
        }
    }
    return out;
}

std::optional<QByteArray> unescapeBinary(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    for (int i = 0; i < data.size(); ++i) {
        if (data.at(i) != kEscape) {
            out.append(data.at(i));
            continue;
        }
        // An escape as the last byte has nothing to apply to, so the data are refused as a whole.
        if (++i == data.size())
            return std::nullopt;
        out.append(static_cast<char>(data.at(i) ^ kEscapeXor));
    }
    return out;
}

std::optional<quint32> parseHex(const QByteArray& text)
{
    // Eight digits fill 32 bits, so the shifts below cannot lose a digit.
    if (text.isEmpty() || text.size() > kWordHexDigits)
        return std::nullopt;
    quint32 value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<quint32>(digit);
    }
    return value;
}

std::optional<AddressLength> parseAddressLength(const QByteArray& text)
{
    const int comma = text.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    // The part after the colon is optional: "8000000,4:0102" gives address 0x8000000, length 4 and
    // "0102" as the rest. The length is not compared with that rest.
    const int colon = text.indexOf(':', comma);
    const std::optional<quint32> address = parseHex(text.left(comma));
    const std::optional<quint32> length =
        parseHex(colon < 0 ? text.mid(comma + 1) : text.mid(comma + 1, colon - comma - 1));
    if (!address || !length)
        return std::nullopt;
    return AddressLength{*address, *length, colon < 0 ? QByteArray() : text.mid(colon + 1)};
}

QByteArray hexByte(int value) { return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0'); }

QByteArray registerHex(quint32 value)
{
    QByteArray bytes(4, '\0');
    // Lowest byte first, the target's byte order: 0x20001000 becomes "00100020".
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes.toHex();
}

std::optional<quint32> parseRegisterHex(const QByteArray& hex)
{
    // parseHex serves here as a digit check, since fromHex skips invalid characters and could give
    // fewer than the four bytes read below.
    if (hex.size() != kWordHexDigits || !parseHex(hex))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex);
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<quint32>(static_cast<quint8>(bytes.at(i))) << (8 * i);
    return value;
}

quint32 crc32(const QByteArray& data, quint32 crc)
{
    constexpr quint32 kPolynomial = 0x04C11DB7;
    for (const char byte : data) {
        // Takes the highest bit first, with no reflection and no final inversion. Passing a result
        // back in as crc continues it over the next piece of data.
        crc ^= static_cast<quint32>(static_cast<quint8>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) ? (crc << 1) ^ kPolynomial : crc << 1;
    }
    return crc;
}

QByteArray xferPart(const QByteArray& document, quint32 offset, quint32 length)
{
    const quint32 size = static_cast<quint32>(document.size());
    // Held to the size so that the subtraction below cannot wrap; an offset at or past the end
    // gives an empty last part.
    const quint32 start = std::min(offset, size);
    const quint32 take = std::min(length, size - start);
    const bool last = start + take >= size;
    // "l" marks the last part, "m" that more follows: of 10 bytes, offset 8 and length 4 give "l"
    // and two bytes. The length counts bytes before escaping, so offsets stay positions in the
    // document.
    return (last ? "l" : "m") + escapeBinary(document.mid(static_cast<int>(start), static_cast<int>(take)));
}

}  // namespace gdbrsp
