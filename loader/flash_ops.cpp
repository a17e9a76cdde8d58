// The six flash operations: each fills the parameter block, runs loader calls and turns the
// loader's answer into a result for the task flows.

#include <QDebug>

#include "core/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/flash_plan.h"
#include "loader/loader_call.h"
#include "probe/arm_debug.h"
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
}  // namespace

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

bool cmsisdap::_flashErase(quint32 firstBlock, quint32 lastBlock)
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
    debugLine(QStringLiteral(">> Flash write: start"));
    debugLine("Flash buffer start at = " + hexWord(bufferAddress));
    const quint32 entry = loaderSymbol("FlashWriteEntry", elfFile::SymbolFunction);
    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashWriteEntry function missing"));
        return false;
    }
    const WritePlan plan =
        planFlashWrite(*taskLoader, address, static_cast<quint32>(data.size()), loaderBufferSize);
    if (!plan.ok) {
        debugLine(">> Flash write: " + hexWord(plan.failAddress) + " lies outside the described blocks");
        return false;
    }

    const double total = data.size();
    double progress = 0.0;
    for (int i = 0; i < plan.pieces.size(); ++i) {
        const WritePiece& piece = plan.pieces[i];
        debugLine("Block size =" + QString::number(piece.blockSize));
        debugLine("flashParams.base_ptr = " + hexWord(piece.address));
        debugLine("flashParams.count = " + QString::number(piece.count));
        const int fromPercent = static_cast<int>(progress);
        emit ShowProgress(static_cast<char>(fromPercent), kWriting);
        QByteArray chunk = data.mid(static_cast<int>(piece.dataOffset), static_cast<int>(piece.dataLength));
        progress += chunk.size() * 100.0 / total;
        if (piece.count > piece.dataLength) {
            const int pad = static_cast<int>(piece.count - piece.dataLength);
            debugLine("Add to write data " + QString::number(pad) + " 0xFF bytes");
            chunk.append(QByteArray(pad, '\xFF'));
        }
        const int toPercent = static_cast<int>(progress);

        LoaderCall call;
        call.entry = entry;
        call.readBack = LoaderCall::ReadCount;
        call.timeoutLine = QStringLiteral(">> Flash write: timeout");
        call.payload = [this, &chunk, fromPercent, toPercent] {
            return _writeMemoryArray(bufferAddress, chunk, fromPercent, toPercent);
        };
        flashParams.base_ptr = piece.address;
        flashParams.count = piece.count;
        flashParams.offset_into_block = 0;
        flashParams.buffer = bufferAddress;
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

    if (entry == elfFile::kNoSymbol) {
        debugLine(QStringLiteral("FlashChecksumEntry function missing! Read firmware and compare"));
        debugLine("Read data size = " + QString::number(size));
        debugLine("Read start addr = " + hexWord(address));
        _readMemoryArray(address, kCacheFlushBytes, false);
        const QByteArray flash = _readMemoryArray(address, size, false);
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
    const bool pcSet = _writeHaltedCoreRegister(loadercall::kCoreRegisterPc, entry);
    debugLine("Read PC before run = " + hexWord(readHaltedPc()));
    _setLoopInstruction(loaderSymbol("FlashBreak", elfFile::SymbolFunction));
    if (!pcSet || !hidProbeLinked()) {
        debugLine(QStringLiteral(">> Flash signoff: failed"));
        return false;
    }
    debugLine(QStringLiteral(">> Flash signoff: OK"));
    return true;
}
