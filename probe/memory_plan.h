#pragma once

// How a block transfer is cut into DAP_TransferBlock pieces: one window per CSW/TAR write,
// pieces inside it. Pure planning; the memory operations of cmsisdap carry the plans out.
//
//   first segment (only when the start is not on a 1 KB boundary): up to that boundary
//   read / array access: then 1 KB windows, pieces of B bytes (B = P - 5 down to words, <= 1024)
//   block write:         then 256-byte windows, pieces of D bytes (D = P - 5 down to words) and a
//                        piece that fills the window up to 256 bytes

#include <QVector>

constexpr quint32 kReadWindowBytes = 1024;
constexpr quint32 kWriteWindowBytes = 256;

struct MemoryPiece
{
    quint32 offset = 0;   // from the start of the transfer
    quint32 bytes = 0;    // bytes that count; the last piece may carry a surplus in its last word
    bool progress = false;  // a progress signal goes before this piece
    bool remainder = false;  // a block write's short last piece in place of a window fill-up

    quint16 words() const { return static_cast<quint16>((bytes + 3) / 4); }
    bool operator==(const MemoryPiece& o) const
    {
        return offset == o.offset && bytes == o.bytes && progress == o.progress && remainder == o.remainder;
    }
};

struct MemoryWindow
{
    quint32 address = 0;  // TAR
    bool firstSegment = false;
    QVector<MemoryPiece> pieces;

    quint32 bytes() const { return pieces.isEmpty() ? 0 : pieces.last().offset + pieces.last().bytes - pieces.first().offset; }
};

// B: bytes of one block-read piece and one array-write piece.
quint32 readPieceBytes(quint16 packetSize);
// D: bytes of one block-write piece.
quint32 writePieceBytes(quint16 packetSize);

// Block reads, array reads and array writes. Empty when nothing fits in a report.
QVector<MemoryWindow> planBlockRead(quint32 address, quint32 byteCount, quint16 packetSize);
// Block writes.
QVector<MemoryWindow> planBlockWrite(quint32 address, quint32 byteCount, quint16 packetSize);

// Byte lanes: the access port presents the aligned word; the byte at `address` sits in lane
// address mod 4.
quint32 rotateFromLane(quint32 word, quint32 address);
quint32 rotateToLane(quint32 value, quint32 address);

// Progress percents before a piece, `left` bytes still to go.
int blockProgress(quint32 left, quint32 total);
int bandProgress(quint32 left, quint32 total, int fromPercent, int toPercent);
