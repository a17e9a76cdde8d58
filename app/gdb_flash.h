#pragma once

// GDB's load into flash: the vFlashErase ranges and vFlashWrite data collected, then, at
// vFlashDone, programmed through the chip's loader as the program command does it (the same
// plan, the same skip of blocks that already hold the data, erase, write and CRC check per run),
// the core then reset and halted at its reset vector.

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QPair>
#include <QString>
#include <QVector>

#include "loader/flash_loader_info.h"

class CoreControl;
class LoaderSession;

class GdbFlashLoad
{
public:
    GdbFlashLoad(const FlashLoaderInfo& loader, const QString& loaderArguments, bool skipMatchingBlocks);

    // False (nothing noted) when the range is not made of described blocks.
    bool erase(quint32 address, quint32 length);
    // False when the data do not lie in the described flash, or meet data written before.
    bool write(quint32 address, const QByteArray& data);
    // A load is under way: GDB has erased or written flash, vFlashDone is still to come.
    bool pending() const { return !erasedBlocks.isEmpty() || !data.isEmpty(); }
    // A RAM write of the load (a section that lives in RAM): the loader's run at vFlashDone
    // takes RAM, so it is written again afterwards.
    void keepRamWrite(quint32 address, const QByteArray& bytes) { ramWrites.append({address, bytes}); }
    // Programs what was collected and writes the load's RAM sections again; the collection is
    // empty afterwards. `error` says why not.
    bool finish(LoaderSession& loaderSession, CoreControl& core, QString& error);

    // Of the last load: the bytes, the blocks they touch and those left as they were.
    quint32 loadedBytes() const { return bytesLoaded; }
    int touchedBlocks() const { return plannedCount; }
    int skippedBlocks() const { return skippedCount; }

private:
    bool programData(LoaderSession& loaderSession, QString& error);

    const FlashLoaderInfo& loader;
    QString arguments;
    bool skipMatching;
    QSet<quint32> erasedBlocks;      // blocks GDB asked to erase
    QMap<quint32, QByteArray> data;  // written bytes by address
    QVector<QPair<quint32, QByteArray>> ramWrites;
    quint32 bytesLoaded = 0;
    int plannedCount = 0;
    int skippedCount = 0;
};
