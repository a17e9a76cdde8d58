// Placing the selected loader image in target RAM and finding its parameter block and buffer.

#include <cstring>

#include "base/debug_line.h"
#include "loader/flash_plan.h"
#include "loader/loader_session.h"
#include "loader/loader_texts.h"
#include "probe/arm_debug.h"
#include "probe/target_access.h"

using armdbg::hexWord;

bool LoaderSession::writeSegments(bool logSizes)
{
    // The word holding FlashBreak, as placed: each call plants BKPT in it without reading it.
    const quint32 wordAt = flashBreak() & ~0x3u;
    // Cleared so that a FlashBreak found in an earlier image cannot count for this one.
    breakPlaced = false;
    quint32 address = 0;
    QByteArray bytes;
    bool more = true;
    while (more) {
        // nextSegment still delivers a segment when it answers false, so the body handles the
        // bytes before the loop ends.
        more = image.nextSegment(address, bytes);
        if (logSizes)
            debugLine("Write loader size = " + QString::number(bytes.size()));
        if (!bytes.isEmpty() && !access.writeArray(address, bytes, 0, 100))
            return false;
        // The whole word must lie in this segment. With 0x100 bytes at 0x20000000, a word at
        // 0x200000FC just fits (0xFC + 4 = 0x100). The first comparison keeps the unsigned
        // subtraction from wrapping.
        if (wordAt >= address && wordAt - address + 4 <= static_cast<quint32>(bytes.size())) {
            // memcpy because the word may sit unaligned in the byte array.
            std::memcpy(&breakWord, bytes.constData() + (wordAt - address), 4);
            breakPlaced = true;
        }
    }
    return true;
}

bool LoaderSession::resolveLayout()
{
    paramsAt = symbol("theFlashParams", elfFile::SymbolObject);
    bufferAt = symbol("FlashBufferStart", elfFile::SymbolObject);
    const quint32 bufferEnd = symbol("FlashBufferEnd", elfFile::SymbolObject);
    debugLine("Flash params adr = " + hexWord(paramsAt));
    debugLine("Flash buffer adr = " + hexWord(bufferAt));
    // breakPlaced comes from writeSegments, so this answer holds only after the segments were
    // written. An end equal to the start counts as no buffer.
    const bool callable = paramsAt != elfFile::kNoSymbol && bufferAt != elfFile::kNoSymbol &&
                          bufferEnd != elfFile::kNoSymbol && bufferEnd > bufferAt &&
                          flashBreak() != elfFile::kNoSymbol &&
                          symbol("CSTACK$$Limit", elfFile::SymbolNoType) != elfFile::kNoSymbol && breakPlaced;
    if (!callable) {
        debugLine(QStringLiteral(
            "Loader image lacks theFlashParams, FlashBufferStart/End, CSTACK$$Limit or a loaded FlashBreak"));
        bufferBytes = 0;
        return false;
    }
    bufferBytes = bufferEnd - bufferAt;
    debugLine("Flash buffer size = " + QString::number(bufferBytes));
    return true;
}

bool LoaderSession::place(const FlashLoaderInfo* description)
{
    progress(0, loadertexts::kWritingLoader);
    if (!open(description))
        return false;
    if (!writeSegments(false) || !resolveLayout())
        return false;
    readPiece = pageFittedSize(bufferBytes, loader->page);
    debugLine("Flash buffer size fit to page = " + QString::number(readPiece));
    if (readPiece == 0) {
        debugLine("Page size " + QString::number(loader->page) + " does not fit the loader buffer");
        return false;
    }
    progress(0, loadertexts::kLoaderWritten);
    return true;
}
