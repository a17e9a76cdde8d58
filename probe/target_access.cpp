// Target memory through MEM-AP 0: single words, 64-bit pairs, byte lanes, block transfers and
// raw debug-port and access-port registers.
//
// Each DAP_WriteABORT here follows a transfer that failed, and the access fails with it: what the
// abort answers is not checked, since a sticky flag it leaves fails the next access just the same.

#include "probe/target_access.h"

#include <cstring>
#include <limits>

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/memory_plan.h"
#include "probe/probe_texts.h"
#include "probe/transfer_batch.h"

using namespace dap;

namespace {

// The data bytes a stream has moved before each of its transfers, and after the last.
QVector<quint32> streamOffsets(const TransferSequence& stream, quint32 byteCount)
{
    // One entry more than there are requests, so a count of finished transfers can be used as an
    // index even when all of them are done.
    QVector<quint32> offsets(stream.requests.size() + 1, 0);
    for (int i = 0; i < stream.requests.size(); ++i) {
        const bool data = stream.requests[i] == kReqDrwRead || stream.requests[i] == kReqDrwWrite;
        // Only DRW transfers move data. The clamp covers a last word that is wanted in part: TAR,
        // DRW, DRW for 6 bytes gives 0, 0, 4, 6.
        offsets[i + 1] = std::min(byteCount, offsets[i] + (data ? 4u : 0u));
    }
    return offsets;
}

// The progress of one transfer, which reports before every report it sends. Every signal wakes
// the window's event loop on the main thread (a wake-up, a poll and a read there, a write here),
// so a percent goes on only when it changed; the first report and any text always go.
class TransferProgress
{
public:
    TransferProgress(const std::function<void(char, const QString&)>& progressHook, bool on)
        : hook(on ? progressHook : nullptr)
    {}
    void operator()(char percent, const QString& text = QString())
    {
        if (!hook || (text.isEmpty() && sent && percent == last))
            return;
        hook(percent, text);
        sent = true;
        last = percent;
    }

private:
    std::function<void(char, const QString&)> hook;
    bool sent = false;
    char last = 0;
};

}  // namespace

// The link is kept by reference, so it has to outlive this object.
TargetAccess::TargetAccess(DapLink& dapLink, Hooks accessHooks) : link(dapLink), hooks(std::move(accessHooks)) {}

bool TargetAccess::linked() const { return link.linked(); }

// Without a hook the answer is false, and reads run to their end.
bool TargetAccess::stopRequested() const { return hooks.stopRequested && hooks.stopRequested(); }

// CSW, TAR and DRW go out as one report, so no lock is needed. The values list runs both ways:
// slots 0 and 1 are sent, and slot 2 receives the word. On failure the caller's word is left as it
// was.
bool TargetAccess::readMemory(quint32 address, quint32& word)
{
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite, kReqDrwRead};
    QVector<quint32> values{armdbg::kCswSingle, address, 0};
    const quint8 response = link.DAP_Transfer(3, requests, values);
    if (response != kAckOk) {
        // A faulted access leaves a sticky error in the debug port that makes later access-port
        // transfers fail too, so it is cleared before returning.
        link.DAP_WriteABORT(kAbortClearAll);
        debugLine(QStringLiteral("Read memory error at %1: response %2").arg(armdbg::hexWord(address)).arg(response));
        return false;
    }
    word = values.at(2);
    return true;
}

// The word read back lands in the last slot and is not compared with the one sent: true means that
// the transfers were acknowledged, not that the target now holds this value.
bool TargetAccess::writeMemory(quint32 address, quint32 word)
{
    // The read-back makes the probe wait until the write has completed.
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite, kReqDrwWrite, kReqDrwRead};
    QVector<quint32> values{armdbg::kCswSingle, address, word, 0};
    const quint8 response = link.DAP_Transfer(4, requests, values);
    if (response != kAckOk) {
        link.DAP_WriteABORT(kAbortClearAll);
        debugLine(QStringLiteral("_writeMemory err at %1: response %2").arg(armdbg::hexWord(address)).arg(response));
        return false;
    }
    return true;
}

// Both words travel in one report of six transfers, with CSW and TAR set again for the second. The
// mutex is not recursive, so a thread that already holds sequenceLock() must not call this or any
// other Locked member.
bool TargetAccess::readPairLocked(quint32 address, quint64& value)
{
    std::lock_guard<std::mutex> locker(lock);
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite, kReqDrwRead, kReqCswWrite, kReqTarWrite, kReqDrwRead};
    QVector<quint32> values{armdbg::kCswSingle, address, 0, armdbg::kCswSingle, address + 4, 0};
    if (link.DAP_Transfer(6, requests, values) != kAckOk) {
        link.DAP_WriteABORT(kAbortClearAll);
        debugLine(QStringLiteral("Read memory error at %1").arg(armdbg::hexWord(address)));
        return false;
    }
    // Both halves are rotated by the same address: address + 4 has the same two low bits and
    // therefore the same byte lane.
    const quint64 low = rotateFromLane(values.at(2), address);
    const quint64 high = rotateFromLane(values.at(5), address);
    // The halves are 64 bits wide before the shift, since shifting a 32-bit value by 32 is
    // undefined. Low 0x55667788 and high 0x11223344 give 0x1122334455667788.
    value = low | (high << 32);
    return true;
}

// Two writes with their read-backs in one report. They are separate accesses on the target, so
// after a failure the low word may already have been written.
bool TargetAccess::writePairLocked(quint32 address, quint32 low, quint32 high)
{
    std::lock_guard<std::mutex> locker(lock);
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite, kReqDrwWrite, kReqDrwRead,
                                   kReqCswWrite, kReqTarWrite, kReqDrwWrite, kReqDrwRead};
    QVector<quint32> values{armdbg::kCswSingle, address,     rotateToLane(low, address),  0,
                            armdbg::kCswSingle, address + 4, rotateToLane(high, address), 0};
    if (link.DAP_Transfer(8, requests, values) != kAckOk) {
        link.DAP_WriteABORT(kAbortClearAll);
        debugLine(QStringLiteral("_writeMemory err at %1").arg(armdbg::hexWord(address)));
        return false;
    }
    return true;
}

// Uses readMemory, which takes no lock, under the lock taken here. On failure the caller's value
// is not touched.
bool TargetAccess::readLaneLocked(quint32 address, quint32& value)
{
    std::lock_guard<std::mutex> locker(lock);
    quint32 word = 0;
    if (!readMemory(address, word))
        return false;
    value = rotateFromLane(word, address);
    return true;
}

bool TargetAccess::writeLaneLocked(quint32 address, quint32 word)
{
    std::lock_guard<std::mutex> locker(lock);
    return writeMemory(address, rotateToLane(word, address));
}

bool TargetAccess::modifyLaneLocked(quint32 address, quint32 mask, quint32 bits)
{
    std::lock_guard<std::mutex> locker(lock);
    quint32 word = 0;
    if (!readMemory(address, word))
        return false;
    const quint32 lane = rotateFromLane(word, address);
    return writeMemory(address, rotateToLane((lane & ~mask) | (bits & mask), address));
}

// Has to come before the block transfers of each window, because those move DRW only and rely on
// TAR advancing by itself. Single accesses overwrite both CSW and TAR, so none may slip in
// between. A failure is only reported here; the callers send the abort through failedBlockRead or
// failedBlockWrite.
bool TargetAccess::setBlockAddress(quint32 address)
{
    const QVector<quint8> requests{kReqCswWrite, kReqTarWrite};
    QVector<quint32> values{armdbg::kCswBlock, address};
    return link.DAP_Transfer(2, requests, values) == kAckOk;
}

// A read that a transfer did not acknowledge ends there, the sticky error cleared; it answers
// the bytes read before.
quint32 TargetAccess::failedBlockRead(quint32 at, quint32 bytesDone)
{
    link.DAP_WriteABORT(kAbortClearAll);
    debugLine(QStringLiteral("Block read failed at %1 after %2 bytes").arg(armdbg::hexWord(at)).arg(bytesDone));
    return bytesDone;
}

quint32 TargetAccess::readWindows(quint32 address, quint32 byteCount, char* into, bool progress)
{
    TransferProgress showProgress(hooks.progress, progress);
    showProgress(0, probetexts::kReadingMemory);
    quint32 done = 0;
    QVector<quint32> words;
    for (const MemoryWindow& window : planBlockRead(address, byteCount, link.packetSize())) {
        // A window is a safe point of a task: what was read so far is answered.
        if (stopRequested()) {
            debugLine(QStringLiteral("Read stopped at %1: the task is stopping").arg(armdbg::hexWord(address + done)));
            return done;
        }
        if (window.firstSegment)
            debugLine(QStringLiteral("Pre write = %1").arg(window.bytes()));
        // A TAR write not acknowledged leaves the window's address unknown: nothing of it is read.
        if (!setBlockAddress(window.address))
            return failedBlockRead(window.address, done);
        for (const MemoryPiece& piece : window.pieces) {
            if (piece.progress)
                showProgress(static_cast<char>(blockProgress(byteCount - piece.offset, byteCount)));
            words.resize(piece.words());
            if (link.DAP_TransferBlock(piece.words(), kReqDrwRead, words.data()) != kAckOk)
                return failedBlockRead(address + piece.offset, done);
            std::memcpy(into + piece.offset, words.constData(), piece.bytes);
            done = piece.offset + piece.bytes;
        }
    }
    showProgress(100);
    return done;
}

// The sequence's values are input and output: writes take their data from them, and reads leave
// their words in them. A short count comes from a failed report or from beforeReport returning
// false; the abort is sent only for the failure.
int TargetAccess::runTransfers(TransferSequence& sequence, const std::function<bool(int)>& beforeReport)
{
    int done = 0;
    for (const int count : planTransferReports(sequence.requests, link.packetSize())) {
        if (beforeReport && !beforeReport(done))
            return done;
        const QVector<quint8> requests = sequence.requests.mid(done, count);
        QVector<quint32> values = sequence.values.mid(done, count);
        int executed = 0;
        // The count is passed as one byte, so a planned report must not hold more than 255
        // transfers.
        const bool ok = link.transfer(static_cast<quint8>(count), requests, values, executed) == kAckOk;
        // Only executed transfers are copied back, after a failed report too, so words read before
        // the fault are kept. With 10 transfers done and 3 executed in the failing report, the
        // answer is 13.
        std::copy(values.cbegin(), values.cbegin() + executed, sequence.values.begin() + done);
        done += executed;
        if (!ok) {
            link.DAP_WriteABORT(kAbortClearAll);
            return done;
        }
    }
    return done;
}

// Flash and RAM at the link's pace: every report full of words, the address writes among them.
quint32 TargetAccess::readStream(quint32 address, quint32 byteCount, char* into, bool progress)
{
    TransferProgress showProgress(hooks.progress, progress);
    showProgress(0, probetexts::kReadingMemory);
    TransferSequence stream = streamTransfers(address, (byteCount + 3) / 4, nullptr);
    const QVector<quint32> bytesBefore = streamOffsets(stream, byteCount);
    const int done = runTransfers(stream, [&](int transfers) {
        // Every report is a safe point of a task: what was read so far is answered.
        if (stopRequested()) {
            debugLine(QStringLiteral("Read stopped at %1: the task is stopping")
                          .arg(armdbg::hexWord(address + bytesBefore[transfers])));
            return false;
        }
        showProgress(static_cast<char>(blockProgress(byteCount - bytesBefore[transfers], byteCount)));
        return true;
    });
    quint32 bytes = 0;
    for (int i = 0; i < done; ++i) {
        if (stream.requests[i] != kReqDrwRead)
            continue;
        const quint32 word = stream.values[i];
        const quint32 take = std::min(4u, byteCount - bytes);
        std::memcpy(into + bytes, &word, take);
        bytes += take;
    }
    if (done < stream.requests.size())
        debugLine(QStringLiteral("Read failed at %1 after %2 bytes").arg(armdbg::hexWord(address + bytes)).arg(bytes));
    else
        showProgress(100);
    return bytes;
}

// Takes the windowed path with the address as given; the rounding of an unaligned start is done in
// readArray. The buffer needs room for byteCount bytes.
quint32 TargetAccess::readBlock(quint32 address, quint32 byteCount, quint32* words, bool progress)
{
    return readWindows(address, byteCount, reinterpret_cast<char*>(words), progress);
}

QByteArray TargetAccess::readArray(quint32 address, quint32 byteCount, bool progress)
{
    // A byte string holds at most INT_MAX bytes; a larger count is no memory a target has.
    if (byteCount > static_cast<quint32>(std::numeric_limits<int>::max()) - 3) {
        debugLine(
            QStringLiteral("Read of %1 bytes at %2 refused: too large").arg(byteCount).arg(armdbg::hexWord(address)));
        return {};
    }
    // The access port reads whole words: an unaligned start is read from its word boundary and
    // the bytes before it dropped.
    const quint32 lead = address % 4;
    // The lead is at most 3, which is what the limit above leaves free, so the sum still fits an
    // int. For 5 bytes at 0x20000002 the lead is 2, and 7 bytes are read from 0x20000000.
    QByteArray bytes(static_cast<int>(byteCount + lead), '\0');
    // Cut to what was really read, so a short array tells the caller of a stop or failure. If no
    // more than the lead arrived, mid() answers an empty array.
    bytes.resize(static_cast<int>(readStream(address - lead, byteCount + lead, bytes.data(), progress)));
    return bytes.mid(static_cast<int>(lead));
}

QByteArray TargetAccess::readArrayLocked(quint32 address, quint32 byteCount)
{
    // Held across all reports of the read, since another thread's access between two of them would
    // move TAR.
    std::lock_guard<std::mutex> locker(lock);
    const QByteArray bytes = readArray(address, byteCount, false);
    debugLine(QStringLiteral("Read size = %1").arg(bytes.size()));
    return bytes;
}

// A write that a transfer did not acknowledge ends there: the sticky error is cleared and the
// write fails, so that no task goes on with memory it did not set.
bool TargetAccess::failedBlockWrite(quint32 address, quint32 bytesDone)
{
    link.DAP_WriteABORT(kAbortClearAll);
    debugLine(QStringLiteral("Block write failed at %1 after %2 bytes")
                  .arg(armdbg::hexWord(address + bytesDone))
                  .arg(bytesDone));
    return false;
}

bool TargetAccess::writeBlock(quint32 address, quint32 byteCount, const quint32* words, bool progress)
{
    TransferProgress showProgress(hooks.progress, progress);
    showProgress(0);
    const char* source = reinterpret_cast<const char*>(words);
    const quint32 sourceBytes = (byteCount + 3) / 4 * 4;
    QVector<quint32> pieceWords;
    for (const MemoryWindow& window : planBlockWrite(address, byteCount, link.packetSize())) {
        if (!setBlockAddress(window.address))
            return failedBlockWrite(address, window.address - address);
        for (const MemoryPiece& piece : window.pieces) {
            if (piece.progress)
                showProgress(static_cast<char>(blockProgress(byteCount - piece.offset, byteCount)));
            if (piece.remainder)
                debugLine(QStringLiteral("Remain size = %1").arg(piece.bytes));
            pieceWords.fill(0, piece.words());
            std::memcpy(pieceWords.data(), source + piece.offset,
                        std::min(piece.words() * 4u, sourceBytes - piece.offset));
            if (link.DAP_TransferBlock(piece.words(), kReqDrwWrite, pieceWords.data()) != kAckOk)
                return failedBlockWrite(address, piece.offset);
        }
    }
    showProgress(100);
    return true;
}

// The access port writes whole words: the words at either end that the bytes fill only in part
// are read first, so that the bytes around the data keep their values.
bool TargetAccess::wholeWordsAround(quint32 address, const QByteArray& bytes, QVector<quint32>& words)
{
    const int lead = static_cast<int>(address % 4);
    const int total = lead + bytes.size();
    words = QVector<quint32>((total + 3) / 4, 0);
    const quint32 start = address - static_cast<quint32>(lead);
    const quint32 lastWord = start + static_cast<quint32>(words.size() - 1) * 4;
    if (lead != 0 && !readMemory(start, words.first()))
        return false;
    if (total % 4 != 0 && (lead == 0 || lastWord != start) && !readMemory(lastWord, words.last()))
        return false;
    std::memcpy(reinterpret_cast<char*>(words.data()) + lead, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool TargetAccess::writeArray(quint32 address, const QByteArray& bytes, int fromPercent, int toPercent)
{
    // The one copy of the bytes on their way to the reports.
    QVector<quint32> words;
    if (!bytes.isEmpty() && !wholeWordsAround(address, bytes, words)) {
        debugLine(QStringLiteral("Write of %1 bytes at %2 refused: the words around them cannot be read")
                      .arg(bytes.size())
                      .arg(armdbg::hexWord(address)));
        return false;
    }
    address -= address % 4;
    const quint32 length = static_cast<quint32>(words.size()) * 4;
    TransferProgress showProgress(hooks.progress, fromPercent < toPercent);
    showProgress(static_cast<char>(fromPercent));
    const ArrayWritePlan plan(address, length / 4, link.packetSize(), incrementWindow);
    if (length > 0 && plan.steps().isEmpty()) {
        debugLine(QStringLiteral("Write at %1 refused: no write fits a report of %2 bytes")
                      .arg(armdbg::hexWord(address))
                      .arg(link.packetSize()));
        return false;
    }
    for (const WriteStep& step : plan.steps()) {
        showProgress(static_cast<char>(bandProgress(length - 4 * step.firstWord, length, fromPercent, toPercent)));
        bool ok = false;
        if (step.block) {
            ok = link.transferBlock(static_cast<quint16>(step.words), kReqDrwWrite, words.constData() + step.firstWord,
                                    nullptr) == kAckOk;
        } else {
            TransferSequence transfers = plan.transfers(step, words.constData());
            int executed = 0;
            ok = link.transfer(static_cast<quint8>(transfers.requests.size()), transfers.requests, transfers.values,
                               executed) == kAckOk;
        }
        if (!ok)
            return failedBlockWrite(address, 4 * step.firstWord);
    }
    showProgress(static_cast<char>(toPercent));
    return true;
}

bool TargetAccess::runBatch(TransferBatch& batch)
{
    TransferSequence& transfers = batch.transfers();
    return runTransfers(transfers) == transfers.requests.size();
}

bool TargetAccess::runBatchLocked(TransferBatch& batch)
{
    std::lock_guard<std::mutex> locker(lock);
    return runBatch(batch);
}

// Builds the request byte from the register address. For the debug port the two low bits, which
// carry port and direction, are masked off first, so 0x07 becomes 0x04 before the read flag is
// added. For the access port reg is used as given. No abort is sent here on failure.
bool TargetAccess::readDpAp(bool ap, quint32 reg, quint32& value)
{
    const quint8 request =
        ap ? static_cast<quint8>(reg | kReqAp | kReqRead) : static_cast<quint8>((reg & 0xFC) | kReqRead);
    QVector<quint32> values{0};
    if (link.DAP_Transfer(1, {request}, values) != kAckOk)
        return false;
    value = values.at(0);
    return true;
}

// Nothing is read back as in writeMemory, so an acknowledged access-port write may still be under
// way in the target.
bool TargetAccess::writeDpAp(bool ap, quint32 reg, quint32 value)
{
    const quint8 request = ap ? static_cast<quint8>(reg | kReqAp) : static_cast<quint8>(reg & 0xFE);
    QVector<quint32> values{value};
    return link.DAP_Transfer(1, {request}, values) == kAckOk;
}
