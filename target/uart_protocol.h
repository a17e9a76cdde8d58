#pragma once

// The byte protocol of the target's UART boot loader, spoken through the probe's UART bridge.
// All multi-byte fields are little-endian.
//
//   synchronise   0x00 (repeated)                     -> the received bytes contain CR LF
//   set baud      'B' baud:u32                        -> ... 'B'
//   read memory   'Y' address:u32 count:u32           -> lead byte, count data bytes, 'K'
//   write memory  'L' address:u32 count:u32 data...   -> ... 'K'
//   run           'R' address:u32                     -> ... 'R'

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

namespace uartboot {

constexpr char kSyncByte = 0x00;
constexpr char kSetBaud = 'B';
constexpr char kReadMemory = 'Y';
constexpr char kWriteMemory = 'L';
constexpr char kRun = 'R';
constexpr char kMemoryDone = 'K';
constexpr quint32 kMaxPiece = 128;  // memory commands move at most this many bytes

// Probe UART state bits (DAP_UartState): the host waits while the first is set and then
// until the second is set before it collects the answer to a memory command.
constexpr quint8 kStateBusy = 0x04;
constexpr quint8 kStateAnswerReady = 0x08;

QByteArray encodeSync();
QByteArray encodeSetBaud(quint32 baud);
QByteArray encodeRead(quint32 address, quint32 count);
QByteArray encodeWrite(quint32 address, const QByteArray& data);
QByteArray encodeRun(quint32 address);

bool isSynchronised(const QByteArray& received);
// The answer is not empty and ends with the command's confirmation byte.
bool isConfirmed(const QByteArray& answer, char confirmation);
// The data of a read answer: exactly count bytes between the lead byte and 'K'. False for an
// unconfirmed answer and for one of another length, whose bytes cannot be placed.
bool readAnswerData(const QByteArray& answer, quint32 count, QByteArray& data);

struct Piece
{
    quint32 address = 0;
    quint32 offset = 0;  // into the whole range
    quint32 count = 0;
    bool operator==(const Piece& other) const
    {
        return address == other.address && offset == other.offset && count == other.count;
    }
};

// The memory commands that move length bytes from address, in order.
QVector<Piece> planPieces(quint32 address, quint32 length);

}  // namespace uartboot
