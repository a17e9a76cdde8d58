#include "loader/flash_plan.h"

#include <algorithm>

#include "loader/block_map.h"

namespace {
constexpr quint32 kWriteGranule = 8;  // the loaders program double words
constexpr quint32 kEraseEntryBytes = 8;
// Pieces that take turns stay this small: the first piece of a run is sent before anything
// hides it, and beyond this size a larger piece saves less call overhead than it costs
// (measured with bench/flash_bench.py --parts phases on kelmot's 32 KB blocks).
constexpr quint32 kLargestTurn = 4096;
// From this packet size on, reading the range back beats the loader's CRC-16 (bench/README.md,
// "Program phases", 64 KB): at 64-byte reports the link takes 17 ms per KB, the loaders 1.4 (the
// Cortex-M3 families) to 4.5 (the Armv6-M cores of the high-RAM group). At 512 the link takes 2:
// the Cortex-M3 families beat it by 41 ms for 64 KB (89 against 130), the high-RAM group would
// lose 160. At 1024 it takes 1.
constexpr quint16 kCheckOverLinkPacket = 512;

quint32 roundUp(quint32 n, quint32 granule) { return (n + granule - 1) / granule * granule; }

// Buffer room cut down to whole write units: the loader's unit, at least the granule the host
// pads to.
quint32 wholeWriteUnits(const FlashLoaderInfo& loader, quint32 bytes)
{
    const quint32 unit = std::max(kWriteGranule, loader.writeUnit);
    return bytes / unit * unit;
}
}  // namespace

quint32 pageFittedSize(quint32 bufferSize, quint32 page)
{
    if (page == 0)
        return 0;
    return bufferSize - bufferSize % page;
}

bool checkOverLinkIsCheaper(quint16 packetSize) { return packetSize >= kCheckOverLinkPacket; }

quint32 doubleBufferHalf(const FlashLoaderInfo& loader, quint32 bufferSize)
{
    return wholeWriteUnits(loader, std::min(bufferSize / 2, kLargestTurn));
}

WritePlan planFlashWrite(const FlashLoaderInfo& loader, quint32 address, quint32 size, quint32 bufferSize)
{
    WritePlan plan;
    // A block larger than the buffer is split on write-unit boundaries.
    const quint32 bufferCap = wholeWriteUnits(loader, bufferSize);
    quint32 base = address;
    quint32 rest = size;
    quint32 sent = 0;
    while (rest > 0) {
        const quint32 block = blockSizeAt(loader, base);
        const quint32 cap = std::min(block, bufferCap);
        if (cap == 0) {
            plan.ok = false;
            plan.failAddress = base;
            plan.pieces.clear();
            return plan;
        }
        WritePiece piece;
        piece.address = base;
        piece.blockSize = block;
        piece.dataOffset = sent;
        if (cap < rest) {
            piece.count = cap;
            piece.dataLength = cap;
            rest -= cap;
        } else {
            piece.count = roundUp(rest, kWriteGranule);
            piece.dataLength = rest;
            rest = 0;
        }
        if (!inFlash(loader, piece.address + piece.dataLength - 1)) {
            plan.ok = false;
            plan.failAddress = loader.flash_base + loader.totalSize;
            plan.pieces.clear();
            return plan;
        }
        plan.pieces.append(piece);
        base += cap;
        sent += piece.count;
    }
    return plan;
}

WriteTurns planWriteTurns(const FlashLoaderInfo& loader, quint32 address, const QByteArray& data, quint32 bufferSize)
{
    WriteTurns turns;
    turns.half = doubleBufferHalf(loader, bufferSize);
    turns.plan =
        planFlashWrite(loader, address, static_cast<quint32>(data.size()), turns.half != 0 ? turns.half : bufferSize);
    turns.data = data;
    turns.percents.append(0);
    double progress = 0.0;
    for (const WritePiece& piece : turns.plan.pieces) {
        progress += piece.dataLength * 100.0 / data.size();
        turns.percents.append(static_cast<int>(progress));
    }
    return turns;
}

QByteArray WriteTurns::pieceBytes(int index) const
{
    const WritePiece& piece = plan.pieces[index];
    const QByteArray bytes =
        QByteArray::fromRawData(data.constData() + piece.dataOffset, static_cast<int>(piece.dataLength));
    if (piece.count == piece.dataLength)
        return bytes;
    return bytes + QByteArray(static_cast<int>(piece.count - piece.dataLength), '\xFF');
}

QVector<QVector<EraseEntry>> planEraseCalls(const FlashLoaderInfo& loader, quint32 first, quint32 last,
                                            quint32 bufferSize)
{
    QVector<QVector<EraseEntry>> calls;
    const quint32 perCall = bufferSize / kEraseEntryBytes;
    if (first > last || last >= loader.totalBlocks || perCall == 0)
        return calls;
    QVector<EraseEntry> list;
    for (quint32 block = first;; ++block) {
        list.append({blockAddress(loader, block), blockSize(loader, block)});
        if (static_cast<quint32>(list.size()) == perCall) {
            calls.append(list);
            list.clear();
        }
        if (block == last)
            break;
    }
    if (!list.isEmpty())
        calls.append(list);
    return calls;
}
