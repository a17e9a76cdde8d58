/*
 * Builds the boot loader's requests and checks its answers as plain byte arrays, with no I/O or
 * state of its own. A long transfer is first cut into pieces, then each piece is encoded as one
 * command and its answer checked before the data is used.
 */
#include "target/uart_protocol.h"

#include <QtEndian>

namespace uartboot {

namespace {

// Low byte first whatever the host's byte order: 9600 is 0x2580 and becomes 80 25 00 00.
void appendU32(QByteArray& bytes, quint32 value)
{
    char field[4];
    qToLittleEndian(value, field);
    bytes.append(field, sizeof field);
}

QByteArray command(char id, quint32 first)
{
    QByteArray bytes(1, id);
    appendU32(bytes, first);
    return bytes;
}

}  // namespace

QByteArray encodeSync() { return QByteArray(1, kSyncByte); }

QByteArray encodeSetBaud(quint32 baud) { return command(kSetBaud, baud); }

QByteArray encodeRead(quint32 address, quint32 count)
{
    QByteArray bytes = command(kReadMemory, address);
    appendU32(bytes, count);
    return bytes;
}

QByteArray encodeWrite(quint32 address, const QByteArray& data)
{
    QByteArray bytes = command(kWriteMemory, address);
    appendU32(bytes, static_cast<quint32>(data.size()));
    bytes.append(data);
    return bytes;
}

QByteArray encodeRun(quint32 address) { return command(kRun, address); }

bool isSynchronised(const QByteArray& received) { return received.contains("\r\n"); }

// The emptiness test must come first, as back() requires a non-empty array.
bool isConfirmed(const QByteArray& answer, char confirmation)
{
    return !answer.isEmpty() && answer.back() == confirmation;
}

bool readAnswerData(const QByteArray& answer, quint32 count, QByteArray& data)
{
    constexpr int kFraming = 2;  // the lead byte and 'K'
    // A data byte can itself equal 'K', so a truncated answer could look confirmed; the exact
    // length, 130 for 128 data bytes, rules that out. On failure data is left untouched.
    if (!isConfirmed(answer, kMemoryDone) || static_cast<quint32>(answer.size()) != count + kFraming)
        return false;
    data = answer.mid(1, static_cast<int>(count));
    return true;
}

QVector<Piece> planPieces(quint32 address, quint32 length)
{
    QVector<Piece> pieces;
    for (quint32 offset = 0; offset < length; offset += kMaxPiece)
        pieces.append({address + offset, offset, qMin(kMaxPiece, length - offset)});
    return pieces;
}

}  // namespace uartboot
