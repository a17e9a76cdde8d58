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
    quint32 offset = 0;      // from the start of the transfer
    quint32 bytes = 0;       // bytes that count; the last piece may carry a surplus in its last word
    bool progress = false;   // a progress signal goes before this piece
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

    quint32 bytes() const
    {
        return pieces.isEmpty() ? 0 : pieces.last().offset + pieces.last().bytes - pieces.first().offset;
    }
};

// B: bytes of one block-read piece and one array-write piece.
quint32 readPieceBytes(quint16 packetSize);
// D: bytes of one block-write piece.
quint32 writePieceBytes(quint16 packetSize);

// Block reads, array reads and array writes. Empty when nothing fits in a report.
QVector<MemoryWindow> planBlockRead(quint32 address, quint32 byteCount, quint16 packetSize);
// Block writes.
QVector<MemoryWindow> planBlockWrite(quint32 address, quint32 byteCount, quint16 packetSize);

// DAP_Transfer reports: a sequence of single transfers (request bytes; writes and the match
// values carry 4 bytes) cut into reports that the packet carries both ways, at most 255
// transfers each. Answers the transfer count of each report; empty when a transfer fits none.
QVector<int> planTransferReports(const QVector<quint8>& requests, quint16 packetSize);

// Single transfers in order: request bytes and their values (written values; read slots).
struct TransferSequence
{
    QVector<quint8> requests;
    QVector<quint32> values;
    void add(quint8 request, quint32 value)
    {
        requests.append(request);
        values.append(value);
    }
};

// A stream of word accesses from `address` as single transfers: CSW (auto-increment) and TAR
// first, TAR again wherever the address crosses a 1 KB boundary (the auto-increment limit of
// Armv6-M access ports; Armv7-M wraps at 4 KB), one DRW write per word of `writeWords`, or a
// DRW read per word when it is null. Unlike block transfers, the address writes share the
// reports of the data.
TransferSequence streamTransfers(quint32 address, quint32 words, const quint32* writeWords);
// Whether word `index` of a stream from `address` is preceded by a TAR write.
bool streamNeedsTar(quint32 address, quint32 index);

// One report of an array write: a DAP_TransferBlock piece, or a DAP_Transfer report of single
// transfers (CSW at the start, TAR wherever the access port's increment cannot carry the address
// on, a DRW write per word).
struct WriteStep
{
    quint32 firstWord = 0;
    quint32 words = 0;
    bool block = false;

    bool operator==(const WriteStep& o) const
    {
        return firstWord == o.firstWord && words == o.words && block == o.block;
    }
};

// An array write from an aligned address, in as few reports as the packet allows. A block
// carries a word in 4 request bytes but cannot write TAR, so it stays inside one auto-increment
// window (`windowBytes`: where the access port's TAR wraps); the DAP_Transfer reports between
// blocks carry the TAR writes at window starts together with the words around them. No steps when
// a report cannot hold CSW, TAR and a word.
class ArrayWritePlan
{
public:
    ArrayWritePlan(quint32 address, quint32 words, quint16 packetSize, quint32 windowBytes);
    const QVector<WriteStep>& steps() const { return plan; }
    // The single transfers of a DAP_Transfer step, with its words taken from `data`.
    TransferSequence transfers(const WriteStep& step, const quint32* data) const;

private:
    bool needsTar(quint32 word) const;
    quint32 wordsToWindowEnd(quint32 word) const;
    // Words a DAP_Transfer report carries from `word`, its TAR writes counted.
    quint32 transferWords(quint32 word) const;
    QVector<WriteStep> planSteps(bool blocks) const;

    quint32 address;
    quint32 words;
    quint32 windowBytes;
    quint32 transferSlots;
    quint32 blockWords;
    QVector<WriteStep> plan;
};

// Byte lanes: the access port presents the aligned word; the byte at `address` sits in lane
// address mod 4.
quint32 rotateFromLane(quint32 word, quint32 address);
quint32 rotateToLane(quint32 value, quint32 address);

// Progress percents before a piece, `left` bytes still to go.
int blockProgress(quint32 left, quint32 total);
int bandProgress(quint32 left, quint32 total, int fromPercent, int toPercent);
