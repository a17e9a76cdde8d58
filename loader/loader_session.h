#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "image/block_checksum.h"
#include "image/elf_file.h"
#include "loader/block_skip.h"
#include "loader/flash_loader_info.h"
#include "loader/flash_params.h"
#include "loader/flash_plan.h"

class DapLink;
class TargetAccess;
struct LoaderCall;
enum class LoaderCallEnd;

// The flash loader of one task as the host works with it: the image file and its reader (open
// from placement to the end of the task; the operations look their entry points up in it), the
// layout placement finds (parameter block, buffer, read pieces, the FlashBreak word as placed),
// the host copy of the parameter block, the call protocol and the flash operations built on it.
// Worker thread, inside a task; only opening the image, looking a symbol up and closing it
// also happen in a preparation on the main thread, before the worker starts. The calls are single memory and
// register accesses (probe/target_access.h): no sequence of them holds the target-access lock.
class LoaderSession
{
public:
    // What the session asks of the task it runs in.
    struct Hooks
    {
        std::function<void(char percent, const QString& text)> progress;
        // A loader call is a safe point: none starts once this answers true.
        std::function<bool()> stopRequested;
    };
    LoaderSession(TargetAccess& access, const DapLink& link, Hooks hooks);
    LoaderSession(const LoaderSession&) = delete;
    LoaderSession& operator=(const LoaderSession&) = delete;

    // ---- image and symbols (loader/loader_session.cpp) ------------------------------------
    // Opens the image the description names; one a stopped task left open is closed first.
    bool open(const FlashLoaderInfo* loader);
    void close();
    // The value of the image's symbol `name` of ELF type `type`; elfFile::kNoSymbol when absent.
    quint32 symbol(const char* name, quint8 type) const;

    // ---- placement (loader/placement.cpp) -------------------------------------------------
    // Opens the image, writes it, finds its layout and fits the read pieces to the pages.
    bool place(const FlashLoaderInfo* loader);
    // Writes every segment of the open image (the last included).
    bool writeSegments(bool logSizes);
    // The parameter block and buffer of the placed image; false (buffer size 0) when it cannot be
    // called: a symbol missing, an empty buffer, or FlashBreak outside the loaded segments.
    bool resolveLayout();
    quint32 paramsAddress() const { return paramsAt; }
    quint32 bufferSize() const { return bufferBytes; }

    // ---- the call protocol (loader/loader_call.cpp) ---------------------------------------
    LoaderCallEnd run(const LoaderCall& call);
    bool setArguments(const QString& arguments);

    // ---- the flash operations (loader/flash_ops.cpp) --------------------------------------
    quint8 init(bool eraseAll, const QString& arguments, quint32 imageSize);
    bool erase(quint32 firstBlock, quint32 lastBlock, const std::function<void(quint32)>& whileErasing);
    bool write(quint32 address, const QByteArray& data);
    // The write's pieces, the next one sent into the other half of the buffer while the loader
    // programs one; sendWritePiece puts one piece into its place in the buffer.
    bool runWriteTurns(WriteTurns& turns);
    bool sendWritePiece(WriteTurns& turns, int piece);
    QByteArray read(quint32 address, quint32 size, bool progress);
    bool checkCrc(quint32 paramsAddress, quint32 address, quint32 size, quint16 crc);
    // The keyed block check (image/block_checksum.h) of each block, from the loader.
    bool blockChecksums(quint32 firstBlock, quint32 lastBlock, blockChecksum::Seeds seeds, QVector<quint64>& checksums);
    // The keyed block check of each planned block, in the same order.
    bool plannedChecksums(const QVector<PlannedBlock>& blocks, blockChecksum::Seeds seeds, QVector<quint64>& checksums);
    bool signoff();

private:
    TargetAccess& access;
    const DapLink& link;
    Hooks hooks;

    const FlashLoaderInfo* loader = nullptr;
    QFile file;
    elfFile image;
    quint32 paramsAt = 0;      // theFlashParams
    quint32 bufferAt = 0;      // FlashBufferStart
    quint32 bufferBytes = 0;   // FlashBufferEnd - FlashBufferStart
    quint32 readPiece = 0;     // the buffer rounded down to whole pages
    quint32 breakWord = 0;     // the placed word that holds FlashBreak
    bool breakPlaced = false;  // FlashBreak lies in a loaded segment
    FlashParams params;        // host copy of theFlashParams
    // Whether the chip lets main flash be read on the bus, asked once per placement: nothing
    // runs on the core between the loader's calls that could change it.
    std::optional<bool> flashOnBus;

    void progress(char percent, const QString& text) const { hooks.progress(percent, text); }
    quint32 flashBreak() const;
    quint32 readHaltedPc();
    // Main flash of the range reads plainly on the bus, as the loader's direct-read path does.
    bool mainFlashMapped(quint32 address, quint32 size);
    QByteArray readBackOverLink(quint32 address, quint32 size);
};
