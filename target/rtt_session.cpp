// RTT on a running target: finding the control block and polling its rings.

#include "target/rtt_session.h"

#include <cstring>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/target_access.h"
#include "probe/transfer_batch.h"

namespace {

constexpr quint32 kSearchChunkBytes = 4096;
// A poll takes at most this much of a ring, so that a stop is never far away.
constexpr quint32 kMaxPollBytes = 16384;
constexpr quint32 kWordBytes = 4;

quint32 alignDown(quint32 value) { return value & ~(kWordBytes - 1); }

// The read of whole words that covers a span of a ring, and where the span starts in it.
TransferBatch::Read coveringRead(TransferBatch& batch, quint32 start, quint32 length, quint32& lead)
{
    const quint32 first = alignDown(start);
    lead = start - first;
    return batch.readWords(first, (lead + length + kWordBytes - 1) / kWordBytes);
}

QByteArray bytesOf(const QVector<quint32>& words, quint32 lead, quint32 length)
{
    QByteArray bytes(words.size() * static_cast<int>(kWordBytes), '\0');
    std::memcpy(bytes.data(), words.constData(), static_cast<size_t>(bytes.size()));
    return bytes.mid(static_cast<int>(lead), static_cast<int>(length));
}

}  // namespace

RttSession::RttSession(TargetAccess& targetAccess) : access(targetAccess) {}

void RttSession::begin(const rtt::Location& location)
{
    where = location;
    isAttached = false;
    idleMs = 0;
    searchClock.start();
    std::lock_guard<std::mutex> locked(inputLock);
    input.clear();
}

bool RttSession::attach(const std::function<bool()>& stopped)
{
    isAttached = where.address ? readBlockAt(*where.address) : searchRam(stopped);
    if (isAttached)
        debugLine(QStringLiteral("RTT control block at %1: %2 up, %3 down, up-channel %4 of %5 bytes at %6")
                      .arg(armdbg::hexWord(address))
                      .arg(controlBlock.upCount)
                      .arg(controlBlock.downCount)
                      .arg(where.upChannel)
                      .arg(controlBlock.up.size)
                      .arg(armdbg::hexWord(controlBlock.up.buffer)));
    return isAttached;
}

bool RttSession::readBlockAt(quint32 candidate)
{
    const QByteArray header = access.readArrayLocked(candidate, rtt::kHeaderSize);
    const auto counts = rtt::headerCounts(header);
    if (!counts)
        return false;
    const QByteArray whole = access.readArrayLocked(candidate, rtt::controlBlockBytes(counts->first, counts->second));
    const auto block = rtt::parseControlBlock(candidate, whole, where.upChannel);
    if (!block)
        return false;
    address = candidate;
    controlBlock = *block;
    return true;
}

// Chunk by chunk, each chunk overlapping the last by an ID less a byte, so that an ID across
// two chunks is found; the first block that reads as one wins.
bool RttSession::searchRam(const std::function<bool()>& stopped)
{
    for (const rtt::RamRange& range : where.ram) {
        const quint32 end = range.start + range.size;
        for (quint32 at = range.start; at < end; at += kSearchChunkBytes) {
            if (stopped())
                return false;
            const quint32 length = qMin(end - at, kSearchChunkBytes + rtt::kIdSize - 1);
            const QByteArray chunk = access.readArrayLocked(at, length);
            for (int found = rtt::findId(chunk); found >= 0; found = rtt::findId(chunk, found + 1)) {
                if (readBlockAt(at + static_cast<quint32>(found)))
                    return true;
            }
            if (static_cast<quint32>(chunk.size()) < length)
                break;  // the rest of the range does not answer
        }
    }
    return false;
}

RttSession::PollResult RttSession::poll(QByteArray& text)
{
    rtt::Ring& up = controlBlock.up;
    TransferBatch batch;
    QVector<TransferBatch::Read> dataReads;
    QVector<rtt::Span> pieces;  // where each read's bytes start in it, and how many count
    quint32 taken = 0;
    for (const rtt::Span& span : rtt::unreadSpans(up.size, up.write, up.read)) {
        const quint32 length = qMin(span.length, kMaxPollBytes - taken);
        if (length == 0)
            break;
        quint32 lead = 0;
        dataReads.append(coveringRead(batch, up.buffer + span.offset, length, lead));
        pieces.append({lead, length});
        taken += length;
    }
    const quint32 newRead = rtt::advance(up.size, up.read, taken);
    if (taken > 0)
        batch.writeWords(up.descriptor + rtt::kReadOffset, {newRead});
    // The next write offset, and the read offset back: a firmware that started again has reset it.
    const TransferBatch::Read offsets = batch.readWords(up.descriptor + rtt::kWriteOffset, 2);
    const bool sendsInput = controlBlock.hasDown && inputWaiting();
    TransferBatch::Read downRead;
    if (sendsInput)
        downRead = batch.readWords(controlBlock.down.descriptor + rtt::kReadOffset, 1);
    if (!access.runBatchLocked(batch)) {
        debugLine(QStringLiteral("Word batch failed at %1").arg(armdbg::hexWord(batch.firstAddress())));
        return PollResult::Failed;
    }

    text.clear();
    for (int i = 0; i < dataReads.size(); ++i)
        text += bytesOf(batch.words(dataReads[i]), pieces[i].offset, pieces[i].length);
    up.read = newRead;
    const quint32 write = batch.word(offsets, 0);
    const quint32 read = batch.word(offsets, 1);
    if (write >= up.size || read >= up.size || read != up.read) {
        debugLine(QStringLiteral("RTT offsets changed under the host: write %1, read %2 (expected %3)")
                      .arg(write)
                      .arg(read)
                      .arg(up.read));
        isAttached = false;
        return PollResult::BlockChanged;
    }
    up.write = write;
    if (sendsInput) {
        controlBlock.down.read = batch.word(downRead);
        if (!writeInput())
            return PollResult::Failed;
    }
    const bool busy = !text.isEmpty() || up.write != up.read || inputWaiting();
    idleMs = busy ? 0 : qBound(1ul, idleMs * 2, kMaxIdleMs);
    return PollResult::Ok;
}

void RttSession::queueInput(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> locked(inputLock);
    input += bytes;
}

bool RttSession::inputWaiting()
{
    std::lock_guard<std::mutex> locked(inputLock);
    return !input.isEmpty();
}

// As much of the queued input as the down-ring has room for: the bytes first, then the write
// offset that hands them over.
bool RttSession::writeInput()
{
    rtt::Ring& down = controlBlock.down;
    if (down.read >= down.size)
        return true;
    QByteArray pending;
    {
        std::lock_guard<std::mutex> locked(inputLock);
        pending = input;
    }
    quint32 written = 0;
    {
        std::lock_guard<std::mutex> locked(access.sequenceLock());
        for (const rtt::Span& span :
             rtt::freeSpans(down.size, down.write, down.read, static_cast<quint32>(pending.size()))) {
            if (!access.writeArray(down.buffer + span.offset,
                                   pending.mid(static_cast<int>(written), static_cast<int>(span.length)), 0, 0))
                return false;
            written += span.length;
        }
        if (written == 0)
            return true;
        down.write = rtt::advance(down.size, down.write, written);
        if (!access.writeMemory(down.descriptor + rtt::kWriteOffset, down.write))
            return false;
    }
    std::lock_guard<std::mutex> locked(inputLock);
    input.remove(0, static_cast<int>(written));
    return true;
}
