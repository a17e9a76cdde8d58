// The six flash operations: each fills the parameter block, runs loader calls and turns the
// loader's answer into a result for the task flows.

#include <QDebug>

#include "core/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/flash_plan.h"
#include "loader/loader_call.h"
#include "probe/arm_debug.h"
#include "probe/memory_plan.h"
#include "probe/hid_link.h"
#include "tasks/cmsisdap.h"

using armdbg::hexWord;

namespace {
const QString kErasingAll = QStringLiteral("Выполняется стирание всей Flash-памяти");
const QString kErasingPages = QStringLiteral("Выполняется стирание страниц Flash-памяти");
const QString kWriting = QStringLiteral("Выполняется запись данных во Flash-память");
const QString kReading = QStringLiteral("Выполняется чтение данных из Flash-памяти");
const QString kChecking = QStringLiteral("Выполняется проверка записанных данных");

constexpr quint32 kEraseAllFlag = 1;
constexpr quint32 kCacheFlushBytes = 64;
constexpr quint8 kMainFlashBank = 0;
// Below this packet size the loader's CRC beats reading the range back: at 64-byte reports a
// KB takes 17 exchanges (ms) over the link, the loaders' CRC 4 to 16 ms (the most where the
// loader reads through the flash controller); at 512 the link takes 2.
constexpr quint16 kCheckOverLinkPacket = 512;
}  // namespace

// Main flash is mapped where the description puts it, and the bus shows it as the loader's
// direct-read path does; only the information memory (another bank) needs the loader to read.
// The loader's bank after init tells which of them the task works on; an image without banks
// and without a read entry has only main flash, which the tasks read plainly anyway.
bool cmsisdap::mainFlashMapped(quint32 address, quint32 size)
{
    if (size == 0 || !inFlash(*taskLoader, address) || !inFlash(*taskLoader, address + size - 1))
        return false;
    const quint32 bank = loaderSymbol("flash_bank", elfFile::SymbolObject);
    if (bank == elfFile::kNoSymbol)
        return loaderSymbol("FlashReadEntry", elfFile::SymbolFunction) == elfFile::kNoSymbol;
    quint32 word = 0;
    return _readMemory(bank & ~0x3u, word) && (rotateFromLane(word, bank) & 0xFF) == kMainFlashBank;
}

bool cmsisdap::checkOverLinkIsCheaper() const { return link.packetSize() >= kCheckOverLinkPacket; }

// A first short read takes the range's start out of the flash's read cache, so the bytes
// compared are the array's.
QByteArray cmsisdap::readBackOverLink(quint32 address, quint32 size)
{
    _readMemoryArray(address, kCacheFlushBytes, false);
    return _readMemoryArray(address, size, false);
}

quint8 cmsisdap::_flashInit(bool eraseAll)
{
    debugLine(QStringLiteral(">> Flash init: start"));
    debugLine("options: " + loaderArguments);

    LoaderCall call;
    call.entry = loaderElf.entryPoint();
    call.setStack = true;
    call.stack = loaderSymbol("CSTACK$$Limit", elfFile::SymbolNoType);
    call.timeoutLine = QStringLiteral(">> Flash init: timeout");
    call.payload = [this] { return _setLoaderArgs(loaderArguments); };

    flashParams.base_ptr = taskLoader->flash_base;
    flashParams.count = 0;
    flashParams.offset_into_block = 0;
    flashParams.buffer = 0;
    flashParams.block_size = imageSize;
    if (eraseAll) {
        flashParams.count = kEraseAllFlag;
        emit ShowProgress(0, kErasingAll);
    }

    if (runLoaderCall(call) != LoaderCallEnd::Halted) {
        debugLine(QStringLiteral(">> Flash init result: RESULT_ERROR"));
        return RESULT_ERROR;
    }
    switch (flashParams.count) {
    case RESULT_ERROR:
        debugLine(QStringLiteral(">> Flash init result: RESULT_ERROR"));
        break;
    case RESULT_OK:
        debugLine(QStringLiteral(">> Flash init result: RESULT_OK"));
        break;
    case RESULT_ERASE_DONE:
        debugLine(QStringLiteral(">> Flash init result: RESULT_ERASE_DONE"));
        break;
    default:
        debugLine(QStringLiteral(">> Flash init result: unknown result"));
        break;
    }
    return static_cast<quint8>(flashParams.count & 0xFF);
}

bool cmsisdap::_flashErase(quint32 firstBlock, quint32 lastBlock, const std::function<void(quint32)>& whileErasing)
{
    debugLine(QStringLiteral(">> Flash erase: start"));
    const quint32 entry = loaderSymbol("FlashEraseWriteEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashEraseWriteEntry function missing"));
        return false;
    }
    const auto calls = planEraseCalls(*taskLoader, firstBlock, lastBlock, loaderBufferSize);
    if (calls.isEmpty()) {
        debugLine(QStringLiteral("Erase of blocks %1 to %2 refused: outside the described blocks or no buffer")
                      .arg(firstBlock)
                      .arg(lastBlock));
        return false;
    }
    for (const auto& list : calls) {
        const bool last = &list == &calls.last();
        QVector<quint32> words;
        for (const EraseEntry& e : list) {
            debugLine("Start addr = " + hexWord(e.start));
            debugLine("Block lenght =" + QString::number(e.length));
            words << e.start << e.length;
        }
        LoaderCall call;
        call.entry = entry;
        call.timeoutLine = QStringLiteral(">> Flash Erase: timeout");
        call.payload = [this, &words] {
            emit ShowProgress(0, kErasingPages);
            return _writeMemoryBlock(bufferAddress, static_cast<quint32>(words.size()) * 4, words.constData(), false);
        };
        if (last && whileErasing)
            call.whileRunning = [&whileErasing, &words] {
                whileErasing(static_cast<quint32>(words.size()) * 4);
                return true;
            };
        flashParams.base_ptr = taskLoader->flash_base;
        flashParams.count = static_cast<quint32>(list.size());
        flashParams.offset_into_block = 0;
        flashParams.buffer = bufferAddress;
        flashParams.block_size = 0;
        if (runLoaderCall(call) != LoaderCallEnd::Halted)
            return false;
        if (flashParams.count != RESULT_OK) {
            debugLine(QStringLiteral(">> Flash Erase: RESULT_ERROR"));
            return false;
        }
    }
    debugLine(QStringLiteral(">> Flash Erase: RESULT_OK"));
    return true;
}

bool cmsisdap::_flashWrite(quint32 address, const QByteArray& data)
{
    WriteTurns turns = planWriteTurns(*taskLoader, address, data, loaderBufferSize);
    return runWriteTurns(turns);
}

bool cmsisdap::sendWritePiece(WriteTurns& turns, int piece)
{
    turns.sent = piece + 1;
    return _writeMemoryArray(bufferAddress + turns.bufferOffset(piece), turns.chunks[piece], turns.percents[piece],
                             turns.percents[piece + 1]);
}

// The host sends the next piece into the other half of the buffer while the loader programs
// one; a loader whose buffer holds less than two units writes from the whole buffer.
bool cmsisdap::runWriteTurns(WriteTurns& turns)
{
    debugLine(QStringLiteral(">> Flash write: start"));
    debugLine("Flash buffer start at = " + hexWord(bufferAddress));
    const quint32 entry = loaderSymbol("FlashWriteEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashWriteEntry function missing"));
        return false;
    }
    const WritePlan& plan = turns.plan;
    if (!plan.ok) {
        debugLine(">> Flash write: " + hexWord(plan.failAddress) + " lies outside the described blocks");
        return false;
    }

    const int count = plan.pieces.size();
    for (int i = 0; i < count; ++i) {
        const WritePiece& piece = plan.pieces[i];
        debugLine("Block size =" + QString::number(piece.blockSize));
        debugLine("flashParams.base_ptr = " + hexWord(piece.address));
        debugLine("flashParams.count = " + QString::number(piece.count));
        emit ShowProgress(static_cast<char>(turns.percents[i]), kWriting);
        if (piece.count > piece.dataLength)
            debugLine("Add to write data " + QString::number(piece.count - piece.dataLength) + " 0xFF bytes");

        LoaderCall call;
        call.entry = entry;
        call.readBack = LoaderCall::ReadCount;
        call.timeoutLine = QStringLiteral(">> Flash write: timeout");
        if (turns.sent <= i)
            call.payload = [this, &turns, i] { return sendWritePiece(turns, i); };
        if (turns.half != 0 && i + 1 < count)
            call.whileRunning = [this, &turns, i] { return sendWritePiece(turns, i + 1); };
        flashParams.base_ptr = piece.address;
        flashParams.count = piece.count;
        flashParams.offset_into_block = 0;
        flashParams.buffer = bufferAddress + turns.bufferOffset(i);
        flashParams.block_size = 0;
        if (runLoaderCall(call) != LoaderCallEnd::Halted)
            return false;
        if (flashParams.count == RESULT_ERROR) {
            debugLine(QStringLiteral(">> Flash write: RESULT_ERROR"));
            return false;
        }
        debugLine(">> Flash write: write block = " + QString::number(i));
    }
    debugLine(QStringLiteral(">> Flash write: load complete"));
    return true;
}

QByteArray cmsisdap::_flashRead(quint32 address, quint32 size, bool progress)
{
    debugLine(QStringLiteral(">> Flash read: start"));
    debugLine("Flash buffer start at = " + hexWord(bufferAddress));
    QByteArray result;
    const quint32 entry = loaderSymbol("FlashReadEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol || readPieceSize == 0) {
        debugLine(QStringLiteral(">> Flash read: no FlashReadEntry or no page fits the buffer"));
        return result;
    }
    if (mainFlashMapped(address, size)) {
        debugLine(QStringLiteral(">> Flash read: main flash over the access port"));
        result = _readMemoryArray(address, size, progress);
        debugLine(QStringLiteral(">> Flash read: complete"));
        return result;
    }
    quint32 base = address;
    while (size > 0) {
        const quint32 piece = std::min(size, readPieceSize);
        debugLine("flashParams.base_ptr = " + hexWord(base));
        debugLine("flashParams.count = " + QString::number(piece));
        emit ShowProgress(0, kReading);

        LoaderCall call;
        call.entry = entry;
        call.readBack = LoaderCall::ReadNothing;
        call.timeoutLine = QStringLiteral(">> Flash read: timeout");
        flashParams.base_ptr = base;
        flashParams.count = piece;
        flashParams.offset_into_block = 0;
        flashParams.buffer = bufferAddress;
        flashParams.block_size = 0;
        if (runLoaderCall(call) != LoaderCallEnd::Halted)
            return result;
        const QByteArray bytes = _readMemoryArray(bufferAddress, piece, progress);
        result.append(bytes);
        if (static_cast<quint32>(bytes.size()) < piece)
            return result;
        base += piece;
        size -= piece;
    }
    debugLine(QStringLiteral(">> Flash read: complete"));
    return result;
}

bool cmsisdap::_flashCheckCrc(quint32 paramsAt, quint32 address, quint32 size, quint16 crc)
{
    const quint16 expected = crc16::finish(crc);
    debugLine(QStringLiteral(">> Flash check CRC: start"));
    const quint32 entry = loaderSymbol("FlashChecksumEntry", elfFile::SymbolFunction);
    emit ShowProgress(0, kChecking);

    const bool overLink = entry != elfFile::kNoSymbol && checkOverLinkIsCheaper() && mainFlashMapped(address, size);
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
        return static_cast<quint32>(flash.size()) == size && actual == expected;
    }

    debugLine("Start adr = " + hexWord(address));
    debugLine("Size = " + QString::number(size));
    LoaderCall call;
    call.entry = entry;
    call.recoverOnTimeout = false;
    paramsAddress = paramsAt;
    flashParams.base_ptr = address;
    flashParams.count = size;
    if (runLoaderCall(call) != LoaderCallEnd::Halted)
        return false;
    debugLine(QStringLiteral(">> Flash check CRC: OK"));
    const auto actual = static_cast<quint16>(flashParams.count & 0xFFFF);
    debugLine("CRC FLASH= 0x" + crcText(actual));
    debugLine("CRC Program= 0x" + crcText(expected));
    return flashParams.count == expected;
}

bool cmsisdap::_flashBlockChecksums(quint32 firstBlock, quint32 lastBlock, QVector<quint32>& checksums)
{
    checksums.clear();
    const quint32 entry = loaderSymbol("FlashChecksum32Entry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashChecksum32Entry function missing"));
        return false;
    }
    for (quint32 block = firstBlock; block <= lastBlock; ++block) {
        const quint32 size = blockSize(*taskLoader, block);
        if (size == 0) {
            debugLine("Checksum of block " + QString::number(block) + " refused: outside the described blocks");
            return false;
        }
        LoaderCall call;
        call.entry = entry;
        call.readBack = LoaderCall::ReadCount;
        call.timeoutLine = QStringLiteral(">> Flash checksum32: timeout");
        flashParams.base_ptr = blockAddress(*taskLoader, block);
        flashParams.count = size;
        if (runLoaderCall(call) != LoaderCallEnd::Halted)
            return false;
        debugLine("Block " + QString::number(block) + " checksum = " + hexWord(flashParams.count));
        checksums.append(flashParams.count);
    }
    return true;
}

// False when the sign-off could not be armed (the probe stopped answering): the routine that
// ends the loader's work (flash keys, clocks) would then not run.
bool cmsisdap::_flashSignoff()
{
    const quint32 entry = loaderSymbol("FlashSignoffEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral(">> Flash signoff: not used"));
        return true;
    }
    debugLine(QStringLiteral(">> Flash signoff: start"));
    debugLine("PC = " + hexWord(entry));
    const bool pcSet = _writeHaltedCoreRegister(armdbg::kCoreRegisterPc, entry);
    debugLine("Read PC before run = " + hexWord(readHaltedPc()));
    _setLoopInstruction(loaderSymbol("FlashBreak", elfFile::SymbolFunction));
    if (!pcSet || !link.linked()) {
        debugLine(QStringLiteral(">> Flash signoff: failed"));
        return false;
    }
    debugLine(QStringLiteral(">> Flash signoff: OK"));
    return true;
}
