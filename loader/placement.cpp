// Placing the selected loader image in target RAM and finding its parameter block and buffer.


#include <cstring>

#include "core/debug_line.h"
#include "loader/flash_plan.h"
#include "probe/arm_debug.h"
#include "tasks/cmsisdap.h"
#include "tasks/task_texts.h"

using armdbg::hexWord;

namespace {
const QString kLoaderWritten = QStringLiteral("Загрузчик Flash-памяти успешно записан");
}  // namespace

bool cmsisdap::openLoaderImage()
{
    loaderElf.close();
    loaderFile.close();
    loaderFile.setFileName(taskLoader ? taskLoader->exe : QString());
    return loaderElf.open(&loaderFile);
}

void cmsisdap::closeLoaderImage()
{
    loaderElf.close();
    loaderFile.close();
}

bool cmsisdap::writeLoaderSegments(bool logSizes)
{
    // The word holding FlashBreak, as placed: each call plants BKPT in it without reading it.
    const quint32 breakWord = loaderSymbol("FlashBreak", elfFile::SymbolFunction) & ~0x3u;
    flashBreakPlaced = false;
    quint32 address = 0;
    QByteArray bytes;
    bool more = true;
    while (more) {
        more = loaderElf.nextSegment(address, bytes);
        if (logSizes)
            debugLine("Write loader size = " + QString::number(bytes.size()));
        if (!bytes.isEmpty() && !_writeMemoryArray(address, bytes, 0, 100))
            return false;
        if (breakWord >= address && breakWord - address + 4 <= static_cast<quint32>(bytes.size())) {
            std::memcpy(&flashBreakWord, bytes.constData() + (breakWord - address), 4);
            flashBreakPlaced = true;
        }
    }
    return true;
}

bool cmsisdap::resolveLoaderLayout()
{
    paramsAddress = loaderSymbol("theFlashParams", elfFile::SymbolObject);
    bufferAddress = loaderSymbol("FlashBufferStart", elfFile::SymbolObject);
    const quint32 bufferEnd = loaderSymbol("FlashBufferEnd", elfFile::SymbolObject);
    debugLine("Flash params adr = " + hexWord(paramsAddress));
    debugLine("Flash buffer adr = " + hexWord(bufferAddress));
    const bool callable = paramsAddress != elfFile::kNoSymbol && bufferAddress != elfFile::kNoSymbol
                          && bufferEnd != elfFile::kNoSymbol && bufferEnd > bufferAddress
                          && loaderSymbol("FlashBreak", elfFile::SymbolFunction) != elfFile::kNoSymbol
                          && loaderSymbol("CSTACK$$Limit", elfFile::SymbolNoType) != elfFile::kNoSymbol
                          && flashBreakPlaced;
    if (!callable) {
        debugLine(QStringLiteral("Loader image lacks theFlashParams, FlashBufferStart/End, CSTACK$$Limit or a loaded FlashBreak"));
        loaderBufferSize = 0;
        return false;
    }
    loaderBufferSize = bufferEnd - bufferAddress;
    debugLine("Flash buffer size = " + QString::number(loaderBufferSize));
    return true;
}

bool cmsisdap::_loadFlashLoader()
{
    emit ShowProgress(0, tasktexts::kWritingLoader);
    if (!openLoaderImage())
        return false;
    if (!writeLoaderSegments(false) || !resolveLoaderLayout())
        return false;
    readPieceSize = pageFittedSize(loaderBufferSize, taskLoader->page);
    debugLine("Flash buffer size fit to page = " + QString::number(readPieceSize));
    if (readPieceSize == 0) {
        debugLine("Page size " + QString::number(taskLoader->page) + " does not fit the loader buffer");
        return false;
    }
    emit ShowProgress(0, kLoaderWritten);
    return true;
}
