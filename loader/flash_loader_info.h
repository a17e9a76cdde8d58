#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QtGlobal>

// One parsed loader description (a ".flash" file).
//
// Blocks are numbered from 0 in group order and laid out one after the other from flash_base:
// group j holds `count` blocks of `size` bytes each.
struct FlashLoaderInfo
{
    static constexpr int kMaxBlockGroups = 10;
    static constexpr quint32 kDefaultUartBaud = 9600;
    struct BlockGroup
    {
        quint32 count = 0;
        quint32 size = 0;
    };

    quint32 page = 0;
    BlockGroup blocks[kMaxBlockGroups];
    quint32 groupCount = 0;
    quint32 totalBlocks = 0;
    quint32 flash_base = 0;
    quint32 totalSize = 0;
    QString name;
    QString args_doc;
    QString exe;
    QString js;
    bool uart = false;
    QString uart_exe;
    quint32 uart_baud = kDefaultUartBaud;

    // Address of block `index` (index < totalBlocks).
    quint32 blockStart(quint32 index) const;
};

// Reads one description. Paths (exe, uart_exe, js) resolve to a file name inside `loaderDir`
// (an absolute directory); a path that names no file there ("", ".", "..") is left empty.
FlashLoaderInfo parseFlashLoaderDescription(QIODevice& description, const QString& loaderDir, const QString& name);

// Why a parsed description cannot be used, or an empty text when it can: the loader image must
// open, the page size must not be 0 and the flash must fit the 32-bit address space.
QString flashLoaderRefusal(const FlashLoaderInfo& info);

// Every usable description of a loader directory, in case-insensitive file name order.
QList<FlashLoaderInfo> readFlashLoaderDirectory(const QString& dirPath);
