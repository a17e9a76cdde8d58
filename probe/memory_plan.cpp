#include "probe/memory_plan.h"

#include <algorithm>

#include "probe/arm_debug.h"
#include "probe/dap_commands.h"

namespace {

constexpr quint32 kRequestOverhead = 5;  // DAP_TransferBlock header: ID, index, count, request
constexpr quint32 kMaxReadPiece = 1024;
constexpr int kTransferHeader = 3;  // DAP_Transfer request: ID, index, count; answer: ID, count, response
constexpr int kTransferValueBytes = 4;
constexpr int kMaxTransfers = 255;  // the count is one byte

quint32 wholeWordsBelow(quint16 packetSize)
{
    // The comparison comes first because the subtraction is unsigned and would wrap for a tiny
    // packet. A packet of 64 leaves 59 bytes, so 56 in whole words.
    return packetSize > kRequestOverhead ? ((packetSize - kRequestOverhead) / 4) * 4 : 0;
}

// The part up to the next 1 KB boundary, cut into pieces of `piece` bytes.
quint32 planFirstSegment(QVector<MemoryWindow>& plan, quint32 address, quint32 byteCount, quint32 piece)
{
    if (address % kReadWindowBytes == 0 || byteCount == 0)
        return 0;
    // For address 0x3F0 and 100 bytes the segment is 16 bytes long; with only 10 bytes to move it
    // is 10.
    const quint32 length = std::min(byteCount, kReadWindowBytes - address % kReadWindowBytes);
    MemoryWindow window;
    window.address = address;
    window.firstSegment = true;
    for (quint32 done = 0; done < length;) {
        const quint32 bytes = std::min(piece, length - done);
        window.pieces.append({done, bytes, false, false});
        done += bytes;
    }
    plan.append(window);
    return length;
}

// The first segment, then one window after another, each filled by `fill` from a byte offset;
// `fill` answers the offset after its window.
template <typename Fill> QVector<MemoryWindow> planWindows(quint32 address, quint32 byteCount, quint32 piece, Fill fill)
{
    QVector<MemoryWindow> plan;
    // A piece of 0 bytes would keep the loops from advancing, so the plan stays empty and callers
    // must read that as "does not fit".
    if (piece == 0)
        return plan;
    quint32 done = planFirstSegment(plan, address, byteCount, piece);
    while (done < byteCount) {
        MemoryWindow window;
        window.address = address + done;
        // `fill` must return a larger offset than it was given, or this loop does not end.
        done = fill(window, done);
        plan.append(window);
    }
    return plan;
}

}  // namespace

quint32 readPieceBytes(quint16 packetSize) { return std::min(wholeWordsBelow(packetSize), kMaxReadPiece); }

quint32 writePieceBytes(quint16 packetSize) { return wholeWordsBelow(packetSize); }

QVector<MemoryWindow> planBlockRead(quint32 address, quint32 byteCount, quint16 packetSize)
{
    const quint32 piece = readPieceBytes(packetSize);
    return planWindows(address, byteCount, piece, [&](MemoryWindow& window, quint32 done) {
        // Pieces stop at the window end, so no piece crosses a 1 KB boundary. With 56-byte pieces
        // a full window takes 18 of them (1008 bytes) and one of 16.
        const quint32 windowEnd = std::min(byteCount, done + kReadWindowBytes);
        while (done < windowEnd) {
            const quint32 bytes = std::min(piece, windowEnd - done);
            window.pieces.append({done, bytes, true, false});
            done += bytes;
        }
        return done;
    });
}

QVector<MemoryWindow> planBlockWrite(quint32 address, quint32 byteCount, quint16 packetSize)
{
    const quint32 piece = writePieceBytes(packetSize);
    return planWindows(address, byteCount, piece, [&](MemoryWindow& window, quint32 done) {
        quint32 windowLeft = kWriteWindowBytes;
        // Runs only while a whole piece still fits the window, so `windowLeft` cannot wrap. With
        // 56-byte pieces it places 4 (224 bytes) and leaves 32 to fill up. With pieces above 256
        // bytes it does not run at all, and the window becomes one piece below.
        while (windowLeft >= piece && done < byteCount) {
            const quint32 bytes = std::min(piece, byteCount - done);
            window.pieces.append({done, bytes, bytes == piece, false});
            done += bytes;
            windowLeft -= bytes;
        }
        if (windowLeft > 0 && done < byteCount) {
            // The piece that fills the window up, or the rest of the data when that is less.
            const quint32 left = byteCount - done;
            const quint32 bytes = std::min(windowLeft, left);
            // The remainder flag marks data that ends before the window is full: with 32 bytes of
            // window left, 26 bytes of data set it and 32 do not.
            window.pieces.append({done, bytes, false, left < windowLeft});
            done += bytes;
        }
        return done;
    });
}

// Request and answer sizes are tracked side by side because either can fill the packet first. With
// 64-byte packets, 15 reads fit (4 answer bytes each) but only 12 plain writes (5 request bytes
// each), so 20 reads give 15 and 5.
QVector<int> planTransferReports(const QVector<quint8>& requests, quint16 packetSize)
{
    QVector<int> reports;
    int count = 0, requestBytes = kTransferHeader, answerBytes = kTransferHeader;
    for (const quint8 request : requests) {
        const bool read = (request & dap::kReqRead) != 0;
        const int out = 1 + (dap::transferHasValue(request) ? kTransferValueBytes : 0);
        const int back = (read ? kTransferValueBytes : 0) + ((request & dap::kReqTimestamp) ? kTransferValueBytes : 0);
        // A single transfer too large for an empty report makes the whole plan empty, which looks
        // the same as the plan for no requests.
        if (kTransferHeader + out > packetSize || kTransferHeader + back > packetSize)
            return {};
        // The report is closed before the transfer that would overflow it, and that transfer opens
        // the next one.
        if (count == kMaxTransfers || requestBytes + out > packetSize || answerBytes + back > packetSize) {
            reports.append(count);
            count = 0;
            requestBytes = answerBytes = kTransferHeader;
        }
        ++count;
        requestBytes += out;
        answerBytes += back;
    }
    if (count > 0)
        reports.append(count);
    return reports;
}

bool streamNeedsTar(quint32 address, quint32 index)
{
    const quint32 at = address + 4 * index;
    // Index 0 needs the address in any case. Later words compare their 1 KB block with that of the
    // word before: from 0x3F8, index 2 lies at 0x400 and needs a new TAR write.
    return index == 0 || at / kReadWindowBytes != (at - 4) / kReadWindowBytes;
}

TransferSequence streamTransfers(quint32 address, quint32 words, const quint32* writeWords)
{
    TransferSequence stream;
    // An upper bound for the reservation: the words, one TAR write per full 256 words, and 3 for
    // CSW, the first TAR and one more crossing of an unaligned start.
    const int length = static_cast<int>(words + words / (kReadWindowBytes / 4) + 3);
    stream.requests.reserve(length);
    stream.values.reserve(length);
    stream.add(dap::kReqCswWrite, armdbg::kCswBlock);
    for (quint32 i = 0; i < words; ++i) {
        if (streamNeedsTar(address, i))
            stream.add(dap::kReqTarWrite, address + 4 * i);
        if (writeWords)
            stream.add(dap::kReqDrwWrite, writeWords[i]);
        else
            stream.add(dap::kReqDrwRead, 0);
    }
    return stream;
}

ArrayWritePlan::ArrayWritePlan(quint32 start, quint32 wordCount, quint16 packetSize, quint32 window)
    : address(start), words(wordCount), windowBytes(window)
{
    const int slots = packetSize > kTransferHeader ? (packetSize - kTransferHeader) / (1 + kTransferValueBytes) : 0;
    transferSlots = static_cast<quint32>(std::min(slots, kMaxTransfers));
    blockWords = writePieceBytes(packetSize) / 4;
    // Nothing fits a report: no plan, as for the block plans.
    if (transferSlots < 3)
        return;
    // Blocks pay where a window holds more words than a report of single transfers carries;
    // where they do not (small windows against large reports), the plain stream wins.
    const QVector<WriteStep> mixed = planSteps(true);
    const QVector<WriteStep> stream = planSteps(false);
    plan = mixed.size() <= stream.size() ? mixed : stream;
}

bool ArrayWritePlan::needsTar(quint32 word) const { return word == 0 || (address + 4 * word) % windowBytes == 0; }

quint32 ArrayWritePlan::wordsToWindowEnd(quint32 word) const
{
    return (windowBytes - (address + 4 * word) % windowBytes) / 4;
}

quint32 ArrayWritePlan::transferWords(quint32 word) const
{
    quint32 slots = transferSlots - (word == 0 ? 1 : 0);  // the CSW goes first
    quint32 carried = 0;
    for (quint32 at = word; at < words; ++at) {
        const quint32 cost = needsTar(at) ? 2 : 1;
        if (cost > slots)
            break;
        slots -= cost;
        ++carried;
    }
    return carried;
}

QVector<WriteStep> ArrayWritePlan::planSteps(bool blocks) const
{
    QVector<WriteStep> steps;
    for (quint32 word = 0; word < words;) {
        const quint32 inTransfer = transferWords(word);
        // A block continues from where the last report left TAR, so never at a window start.
        const quint32 inBlock =
            blocks && !needsTar(word) ? std::min({blockWords, words - word, wordsToWindowEnd(word)}) : 0;
        const bool block = inBlock >= inTransfer;
        const quint32 count = block ? inBlock : inTransfer;
        steps.append({word, count, block});
        word += count;
    }
    return steps;
}

TransferSequence ArrayWritePlan::transfers(const WriteStep& step, const quint32* data) const
{
    TransferSequence sequence;
    if (step.firstWord == 0)
        sequence.add(dap::kReqCswWrite, armdbg::kCswBlock);
    for (quint32 word = step.firstWord; word < step.firstWord + step.words; ++word) {
        if (needsTar(word))
            sequence.add(dap::kReqTarWrite, address + 4 * word);
        sequence.add(dap::kReqDrwWrite, data[word]);
    }
    return sequence;
}

quint32 rotateFromLane(quint32 word, quint32 address)
{
    const quint32 k = 8 * (address % 4);
    // k of 0 is handled apart because a shift by 32 bits is undefined. For address 2, 0xAABBCCDD
    // becomes 0xCCDDAABB, with the addressed byte BB lowest.
    return k == 0 ? word : (word >> k) | (word << (32 - k));
}

// The inverse of rotateFromLane: for address 2, 0x000000BB becomes 0x00BB0000.
quint32 rotateToLane(quint32 value, quint32 address)
{
    const quint32 k = 8 * (address % 4);
    return k == 0 ? value : (value << k) | (value >> (32 - k));
}

int blockProgress(quint32 left, quint32 total)
{
    // Widened to 64 bits because `left` * 100 overflows 32 bits from about 43 million bytes. The
    // division rounds the rest down, so 1 byte left of 1000 already shows 100.
    return total == 0 ? 100 : 100 - static_cast<int>(static_cast<quint64>(left) * 100 / total);
}

int bandProgress(quint32 left, quint32 total, int fromPercent, int toPercent)
{
    if (total == 0)
        return toPercent;
    // Runs from `fromPercent` with everything left to `toPercent` with nothing left: 50 of 200
    // left in a band of 20 to 60 gives 50.
    return static_cast<int>(toPercent - static_cast<double>(left) / total * (toPercent - fromPercent));
}
