#pragma once

#include <QVector>
#include <QtGlobal>

#include "loader/flash_loader_info.h"

// How flash requests become loader calls. Pure arithmetic over the description and the
// loader's buffer; the flash operations carry the plans out.

// Pieces of data read through the loader: the buffer rounded down to whole flash pages.
// 0 when no whole page fits (or the page is 0): such a loader cannot read.
quint32 pageFittedSize(quint32 bufferSize, quint32 page);

// One loader write call: `count` bytes at `address` (data bytes from `dataOffset`, padded
// with 0xFF after `dataLength` bytes up to `count`).
struct WritePiece
{
    quint32 address = 0;
    quint32 count = 0;
    quint32 dataOffset = 0;
    quint32 dataLength = 0;
    quint32 blockSize = 0;  // size of the block holding `address`
};

struct WritePlan
{
    bool ok = true;           // false: the data reach past the described blocks
    quint32 failAddress = 0;  // the first address outside them
    QVector<WritePiece> pieces;
};

// Each call writes one flash block's worth from the current address on (the start need not be
// block-aligned); the last piece is padded to a multiple of 8 bytes. Pieces never exceed the
// loader's buffer: a block larger than the buffer is written in several calls, split on
// write-unit boundaries.
WritePlan planFlashWrite(const FlashLoaderInfo& loader, quint32 address, quint32 size, quint32 bufferSize);

// The write calls' share of the loader's buffer when two pieces take turns in it (one programmed
// while the host sends the next): half the buffer in whole write units, 0 when not even one unit
// fits a half.
quint32 doubleBufferHalf(const FlashLoaderInfo& loader, quint32 bufferSize);

// The pieces of one write, and which half of the buffer each is sent to: pieces alternate
// between the halves when `half` is not 0, starting with `firstSlot` (1 when the first piece
// went beside a running erase's list, which holds the first half).
struct WriteTurns
{
    WritePlan plan;
    QByteArray data;        // the bytes of the write, shared with the caller's (not copied)
    QVector<int> percents;  // progress before piece i; the last entry after the write
    quint32 half = 0;       // 0: every piece in the whole buffer
    int firstSlot = 0;
    int sent = 0;  // pieces already in their buffer

    quint32 bufferOffset(int piece) const { return half != 0 && (piece + firstSlot) % 2 != 0 ? half : 0; }
    // The bytes piece i puts into the buffer: a view of `data` (valid while the caller's bytes
    // are), or a copy padded with 0xFF where the piece is longer than its data.
    QByteArray pieceBytes(int piece) const;
};
WriteTurns planWriteTurns(const FlashLoaderInfo& loader, quint32 address, const QByteArray& data, quint32 bufferSize);

// One erase-list entry (FlashEraseData): the block's address and length.
struct EraseEntry
{
    quint32 start = 0;
    quint32 length = 0;
};

// The erase list of blocks first..last, split into calls whose list fits the loader's buffer
// (8 bytes per entry). Empty when the range is not inside the described blocks or no entry fits.
QVector<QVector<EraseEntry>> planEraseCalls(const FlashLoaderInfo& loader, quint32 first, quint32 last,
                                            quint32 bufferSize);

// The segment check after a write: true where reading main flash back over the link and taking
// its CRC-16 here costs less than the loader's CRC-16 on the target. The skip's block compare
// always asks the loader: its 32-bit checksum costs less than the read-back at every packet size.
bool checkOverLinkIsCheaper(quint16 packetSize);
