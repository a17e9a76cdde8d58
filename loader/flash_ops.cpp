// The six flash operations: each fills the parameter block, runs loader calls and turns the
// loader's answer into a result for the task flows.

#include <QDebug>

#include "base/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/flash_plan.h"
#include "loader/loader_call.h"
#include "loader/loader_session.h"
#include "loader/loader_texts.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/memory_plan.h"
#include "probe/target_access.h"

using armdbg::hexWord;
using namespace loadertexts;

namespace {
constexpr quint32 kCacheFlushBytes = 64;
constexpr quint8 kMainFlashBank = 0;
}  // namespace

// Main flash is mapped where the description puts it, and the bus shows it as the loader's
// direct-read path does; only the information memory (another bank) needs the loader to read.
// The loader's bank after init tells which of them the task works on; an image without banks
// and without a read entry has only main flash, which the tasks read plainly anyway.
bool LoaderSession::mainFlashMapped(quint32 address, quint32 size)
{
    // Both ends are tested, so a range that starts in flash but runs past its end is not taken as
    // mapped. The size test comes first because size - 1 would wrap on 0.
    if (size == 0 || !inFlash(*loader, address) || !inFlash(*loader, address + size - 1))
        return false;
    const quint32 bank = symbol("flash_bank", elfFile::SymbolObject);
    // With no flash_bank symbol, a missing FlashReadEntry decides for mapped. Only checkCrc can
    // profit from that, since read() gives up without the entry before it asks here.
    if (bank == elfFile::kNoSymbol)
        return symbol("FlashReadEntry", elfFile::SymbolFunction) == elfFile::kNoSymbol;
    quint32 word = 0;
    // Memory is read a word at a time, so the aligned word is fetched and the variable's byte
    // rotated down: for a symbol at 0x20000006 the word at 0x20000004 is read and its third byte
    // compared. A failed read counts as not mapped, which leaves the work to the loader.
    return access.readMemory(bank & ~0x3u, word) && (rotateFromLane(word, bank) & 0xFF) == kMainFlashBank;
}

// A first short read takes the range's start out of the flash's read cache, so the bytes
// compared are the array's.
QByteArray LoaderSession::readBackOverLink(quint32 address, quint32 size)
{
    // These bytes are dropped; the second read starts again at the same address, so the result
    // still covers the full range.
    access.readArray(address, kCacheFlushBytes, false);
    return access.readArray(address, size, false);
}

// Runs the image from its entry point with the arguments and an init parameter block, and returns
// the low byte of the loader's count word as the result. A call that does not end in a halt is
// reported as RESULT_ERROR too, so callers have one failure value to test for it.
quint8 LoaderSession::init(bool eraseAll, const QString& arguments, quint32 imageSize)
{
    debugLine(QStringLiteral(">> Flash init: start"));
    debugLine("options: " + arguments);

    LoaderCall call;
    call.entry = image.entryPoint();
    // Makes run() load SP from the stack field and set the Thumb bit in xPSR before the PC, so the
    // loader's start does not depend on the registers' earlier contents.
    call.setStack = true;
    call.stack = symbol("CSTACK$$Limit", elfFile::SymbolNoType);
    call.timeoutLine = QStringLiteral(">> Flash init: timeout");
    // run() calls this before it touches registers or the parameter block, so arguments that do
    // not fit stop the call before the core starts. The reference capture holds because run()
    // returns before this method does.
    call.payload = [this, &arguments] { return setArguments(arguments); };

    // The count word has two roles: it carries the erase-all flag in (1 or 0) and the result code
    // out (0, 1 or 3). The image size travels in block_size.
    params = FlashParams::forInit(loader->flash_base, eraseAll, imageSize);
    if (eraseAll)
        progress(0, kErasingAll);

    if (run(call) != LoaderCallEnd::Halted) {
        debugLine(QStringLiteral(">> Flash init result: RESULT_ERROR"));
        return RESULT_ERROR;
    }
    switch (params.count) {
    case RESULT_ERROR: debugLine(QStringLiteral(">> Flash init result: RESULT_ERROR")); break;
    case RESULT_OK: debugLine(QStringLiteral(">> Flash init result: RESULT_OK")); break;
    case RESULT_ERASE_DONE: debugLine(QStringLiteral(">> Flash init result: RESULT_ERASE_DONE")); break;
    default: debugLine(QStringLiteral(">> Flash init result: unknown result")); break;
    }
    return static_cast<quint8>(params.count & 0xFF);
}

// Erases the blocks firstBlock to lastBlock, both included, with as many loader calls as the list
// needs. The first failing call ends the work, and blocks erased by earlier calls stay erased.
bool LoaderSession::erase(quint32 firstBlock, quint32 lastBlock, const std::function<void(quint32)>& whileErasing)
{
    debugLine(QStringLiteral(">> Flash erase: start"));
    const quint32 entry = symbol("FlashEraseWriteEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashEraseWriteEntry function missing"));
        return false;
    }
    // Each entry takes 8 bytes of the buffer: with 16 bytes, blocks 3 to 7 become three calls of
    // 2, 2 and 1 entries. An empty plan means a refused range, never a range with nothing to do.
    const auto calls = planEraseCalls(*loader, firstBlock, lastBlock, bufferBytes);
    if (calls.isEmpty()) {
        debugLine(QStringLiteral("Erase of blocks %1 to %2 refused: outside the described blocks or no buffer")
                      .arg(firstBlock)
                      .arg(lastBlock));
        return false;
    }
    for (const auto& list : calls) {
        // Compares addresses, not contents: the list is a reference into calls, so only the final
        // element matches.
        const bool last = &list == &calls.last();
        QVector<quint32> words;
        for (const EraseEntry& e : list) {
            debugLine("Start addr = " + hexWord(e.start));
            debugLine("Block lenght =" + QString::number(e.length));
            // Start and length go in as a pair, the 8-byte entry layout planEraseCalls sized the
            // calls for.
            words << e.start << e.length;
        }
        LoaderCall call;
        call.entry = entry;
        call.timeoutLine = QStringLiteral(">> Flash Erase: timeout");
        call.payload = [this, &words] {
            progress(0, kErasingPages);
            return access.writeBlock(bufferAt, static_cast<quint32>(words.size()) * 4, words.constData(), false);
        };
        // Only the last call lets the host work alongside. After an earlier one the next erase
        // list still has to go into the same buffer.
        if (last && whileErasing)
            call.whileRunning = [&whileErasing, &words] {
                // Tells the callback how many bytes at the buffer's start the running erase list
                // takes: 3 entries are 6 words, so 24. Data sent meanwhile has to stay clear of
                // them.
                whileErasing(static_cast<quint32>(words.size()) * 4);
                return true;
            };
        // Here count is the number of entries, not bytes, and block_size 0 marks the erase-list
        // form.
        params = FlashParams::forEraseList(loader->flash_base, static_cast<quint32>(list.size()), bufferAt);
        if (run(call) != LoaderCallEnd::Halted)
            return false;
        if (params.count != RESULT_OK) {
            debugLine(QStringLiteral(">> Flash Erase: RESULT_ERROR"));
            return false;
        }
    }
    debugLine(QStringLiteral(">> Flash Erase: RESULT_OK"));
    return true;
}

bool LoaderSession::write(quint32 address, const QByteArray& data)
{
    // The plan holds the data without copying it, and unpadded pieces are views into it, so the
    // caller's bytes must stay unchanged until runWriteTurns returns.
    WriteTurns turns = planWriteTurns(*loader, address, data, bufferBytes);
    return runWriteTurns(turns);
}

bool LoaderSession::sendWritePiece(WriteTurns& turns, int piece)
{
    // Counts the pieces handed to the buffer, so that runWriteTurns does not send this one again
    // when its own turn comes.
    turns.sent = piece + 1;
    return access.writeArray(bufferAt + turns.bufferOffset(piece), turns.pieceBytes(piece), turns.percents[piece],
                             turns.percents[piece + 1]);
}

// The host sends the next piece into the other half of the buffer while the loader programs
// one; a loader whose buffer holds less than two units writes from the whole buffer.
bool LoaderSession::runWriteTurns(WriteTurns& turns)
{
    debugLine(QStringLiteral(">> Flash write: start"));
    debugLine("Flash buffer start at = " + hexWord(bufferAt));
    const quint32 entry = symbol("FlashWriteEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashWriteEntry function missing"));
        return false;
    }
    const WritePlan& plan = turns.plan;
    // A failed plan has no pieces and is refused before the first call, so nothing is programmed
    // from a write that only partly fits.
    if (!plan.ok) {
        debugLine(">> Flash write: " + hexWord(plan.failAddress) + " lies outside the described blocks");
        return false;
    }

    const int count = plan.pieces.size();
    // Example with an 8192-byte buffer, a write unit of 8 and 10002 bytes from the start of a 32
    // KB block: the halves are 4096, the pieces 4096, 4096 and 1816 (1810 bytes of data and 6 of
    // padding), at buffer offsets 0, 4096 and 0.
    for (int i = 0; i < count; ++i) {
        const WritePiece& piece = plan.pieces[i];
        debugLine("Block size =" + QString::number(piece.blockSize));
        debugLine("flashParams.base_ptr = " + hexWord(piece.address));
        debugLine("flashParams.count = " + QString::number(piece.count));
        progress(static_cast<char>(turns.percents[i]), kWriting);
        if (piece.count > piece.dataLength)
            debugLine("Add to write data " + QString::number(piece.count - piece.dataLength) + " 0xFF bytes");

        LoaderCall call;
        call.entry = entry;
        // Fetches only the count word after the halt; the other fields of params keep what was
        // sent.
        call.readBack = LoaderCall::ReadCount;
        call.timeoutLine = QStringLiteral(">> Flash write: timeout");
        // Piece 0 is normally sent here, before its call. While it is programmed piece 1 goes out
        // and sent becomes 2, so round 1 needs no payload and sends piece 2 alongside.
        if (turns.sent <= i)
            call.payload = [this, &turns, i] { return sendWritePiece(turns, i); };
        // Without halves the loader is programming from the whole buffer, so the next piece must
        // wait for its own payload step. If sending alongside fails, run() still waits for the
        // halt and then reports Failed.
        if (turns.half != 0 && i + 1 < count)
            call.whileRunning = [this, &turns, i] { return sendWritePiece(turns, i + 1); };
        params = FlashParams::forData(piece.address, piece.count, bufferAt + turns.bufferOffset(i));
        if (run(call) != LoaderCallEnd::Halted)
            return false;
        if (params.count == RESULT_ERROR) {
            debugLine(QStringLiteral(">> Flash write: RESULT_ERROR"));
            return false;
        }
        debugLine(">> Flash write: write block = " + QString::number(i));
    }
    debugLine(QStringLiteral(">> Flash write: load complete"));
    return true;
}

// Returns the bytes read; a result shorter than size, possibly empty, is how the caller learns of
// a failure.
QByteArray LoaderSession::read(quint32 address, quint32 size, bool withProgress)
{
    debugLine(QStringLiteral(">> Flash read: start"));
    debugLine("Flash buffer start at = " + hexWord(bufferAt));
    QByteArray result;
    const quint32 entry = symbol("FlashReadEntry", elfFile::SymbolFunction);
    // A readPiece of 0 must be refused here, as the loop below would never shrink size.
    if (entry == elfFile::kNoSymbol || readPiece == 0) {
        debugLine(QStringLiteral(">> Flash read: no FlashReadEntry or no page fits the buffer"));
        return result;
    }
    if (mainFlashMapped(address, size)) {
        debugLine(QStringLiteral(">> Flash read: main flash over the access port"));
        result = access.readArray(address, size, withProgress);
        debugLine(QStringLiteral(">> Flash read: complete"));
        return result;
    }
    quint32 base = address;
    while (size > 0) {
        // With size 5000 and readPiece 2048 the calls read 2048, 2048 and 904 bytes.
        const quint32 piece = std::min(size, readPiece);
        debugLine("flashParams.base_ptr = " + hexWord(base));
        debugLine("flashParams.count = " + QString::number(piece));
        progress(0, kReading);

        LoaderCall call;
        call.entry = entry;
        // No parameter word comes back, so count stays the size sent and the halt alone tells that
        // the data are in the buffer.
        call.readBack = LoaderCall::ReadNothing;
        call.timeoutLine = QStringLiteral(">> Flash read: timeout");
        params = FlashParams::forData(base, piece, bufferAt);
        if (run(call) != LoaderCallEnd::Halted)
            return result;
        const QByteArray bytes = access.readArray(bufferAt, piece, withProgress);
        result.append(bytes);
        // Stops at a short piece, since appending the next one would shift its bytes to wrong
        // offsets in the result.
        if (static_cast<quint32>(bytes.size()) < piece)
            return result;
        base += piece;
        size -= piece;
    }
    debugLine(QStringLiteral(">> Flash read: complete"));
    return result;
}

// Compares the CRC of a flash range with the program's, either by reading the range back and
// computing it here or by asking the loader. An image without a checksum entry always takes the
// read-back.
bool LoaderSession::checkCrc(quint32 paramsAddress, quint32 address, quint32 size, quint16 crc)
{
    const quint16 expected = crc16::finish(crc);
    debugLine(QStringLiteral(">> Flash check CRC: start"));
    const quint32 entry = symbol("FlashChecksumEntry", elfFile::SymbolFunction);
    progress(0, kChecking);

    const bool overLink =
        entry != elfFile::kNoSymbol && checkOverLinkIsCheaper(link.packetSize()) && mainFlashMapped(address, size);
    if (overLink)
        debugLine(QStringLiteral("Main flash read back over the access port and compared"));
    else if (entry == elfFile::kNoSymbol)
        debugLine(QStringLiteral("FlashChecksumEntry function missing! Read firmware and compare"));
    if (entry == elfFile::kNoSymbol || overLink) {
        debugLine("Read data size = " + QString::number(size));
        debugLine("Read start addr = " + hexWord(address));
        const QByteArray flash = readBackOverLink(address, size);
        const quint16 actual = crc16::xmodem(flash);
        debugLine("CRC FLASH= 0x" + crcText(actual));
        debugLine("CRC Program= 0x" + crcText(expected));
        // The length is tested as well, so a read-back cut short fails whatever its CRC is.
        return static_cast<quint32>(flash.size()) == size && actual == expected;
    }

    debugLine("Start adr = " + hexWord(address));
    debugLine("Size = " + QString::number(size));
    LoaderCall call;
    call.entry = entry;
    // On a timeout run() then returns at once, without logging the timeout line or halting the
    // core to log its PC.
    call.recoverOnTimeout = false;
    // The block goes to the address the caller passes, and paramsAt keeps it for later calls of
    // the session.
    paramsAt = paramsAddress;
    // Only base_ptr and count change; the other three words are sent as the previous call left
    // them.
    params = params.forChecksum(address, size);
    if (run(call) != LoaderCallEnd::Halted)
        return false;
    debugLine(QStringLiteral(">> Flash check CRC: OK"));
    const auto actual = static_cast<quint16>(params.count & 0xFFFF);
    debugLine("CRC FLASH= 0x" + crcText(actual));
    debugLine("CRC Program= 0x" + crcText(expected));
    // The whole 32-bit word is compared, so an answer with any upper bit set is a mismatch even
    // where the logged low 16 bits agree.
    return params.count == expected;
}

bool LoaderSession::blockChecksums(quint32 firstBlock, quint32 lastBlock, blockChecksum::Seeds seeds,
                                   QVector<quint64>& checksums)
{
    // Results are appended in block order, one per block. When the method returns false the list
    // may hold the blocks finished so far, so it is only complete on true.
    checksums.clear();
    const quint32 entry = symbol("FlashBlockCheckEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashBlockCheckEntry function missing"));
        return false;
    }
    for (quint32 block = firstBlock; block <= lastBlock; ++block) {
        const quint32 size = blockSize(*loader, block);
        if (size == 0) {
            debugLine("Checksum of block " + QString::number(block) + " refused: outside the described blocks");
            return false;
        }
        LoaderCall call;
        call.entry = entry;
        call.timeoutLine = QStringLiteral(">> Flash block check: timeout");
        // Rebuilt for each block because the answer overwrites count and offset_into_block, which
        // carry the size and the first seed in.
        params = FlashParams::forBlockCheck(blockAddress(*loader, block), size, seeds.a, seeds.b);
        if (run(call) != LoaderCallEnd::Halted)
            return false;
        debugLine("Block " + QString::number(block) + " check = " + hexWord(params.offset_into_block) +
                  hexWord(params.count).mid(2));
        // The cast comes before the shift, as a 32-bit value cannot be shifted by 32. Words 0x1
        // and 0x2 give 0x0000000100000002.
        checksums.append(static_cast<quint64>(params.offset_into_block) << 32 | params.count);
    }
    return true;
}

// One call per block: the loader reads main flash on the bus, a word per load, which costs less
// than reading the block back at every packet size.
bool LoaderSession::plannedChecksums(const QVector<PlannedBlock>& blocks, blockChecksum::Seeds seeds,
                                     QVector<quint64>& checksums)
{
    checksums.clear();
    for (const PlannedBlock& block : blocks) {
        // A list of its own for each call, because blockChecksums clears the one it is given.
        // After a true return for a single block it holds exactly one entry.
        QVector<quint64> one;
        if (!blockChecksums(block.block, block.block, seeds, one))
            return false;
        checksums.append(one.first());
    }
    return true;
}

// False when the sign-off could not be armed (the probe stopped answering): the routine that
// ends the loader's work (flash keys, clocks) would then not run.
bool LoaderSession::signoff()
{
    const quint32 entry = symbol("FlashSignoffEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral(">> Flash signoff: not used"));
        // An image without a sign-off routine has nothing to arm, which counts as success.
        return true;
    }
    debugLine(QStringLiteral(">> Flash signoff: start"));
    debugLine("PC = " + hexWord(entry));
    // Goes round run(): no parameter block is written, no halt awaited and no result read. This
    // only points the halted core at the routine, which executes once the core is resumed.
    const bool pcSet = access.writeHaltedCoreRegister(armdbg::kCoreRegisterPc, entry);
    debugLine("Read PC before run = " + hexWord(readHaltedPc()));
    // Loader calls plant a BKPT at this same FlashBreak address so the host can see them end; the
    // sign-off has no host waiting for a halt.
    access.setLoopInstruction(flashBreak());
    // The link is checked after all the accesses, so a probe lost at a later step than the PC
    // write also counts as failure.
    if (!pcSet || !link.linked()) {
        debugLine(QStringLiteral(">> Flash signoff: failed"));
        return false;
    }
    debugLine(QStringLiteral(">> Flash signoff: OK"));
    return true;
}
