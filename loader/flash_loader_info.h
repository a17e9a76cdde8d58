#pragma once

#include <QIODevice>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "image/image_segments.h"

// One parsed loader description (a ".flash" file).
//
// Blocks are numbered from 0 in group order and laid out one after the other from flash_base:
// group j holds `count` blocks of `size` bytes each.
//
// The write unit is the smallest piece the loader programs at once: a flash range is always
// written in whole units, aligned to the unit. Without a `write_unit` element it is a double
// word, the granule the host pads writes to.
//
// The information block (`info_block`: count, size and, optionally, the stride between the
// areas; from flash_base) is what the loader reaches instead of main flash when the task's
// arguments select it (`selectsInfoBlock`).
//
// The direct-read flag (`direct_read`: the hexadecimal address of a register and the decimal
// number of one of its bits) is where the chip says whether its main flash may be read on the
// memory bus: only while the bit is 1; otherwise the loader reads it through the flash
// controller. Without the element main flash always reads on the bus.
//
// The RAM map (`ram` elements, one per area: hexadecimal start and size) is where the chip has
// RAM. A description without one (older files) makes no claim: then every address outside the
// flash counts as RAM.
struct FlashLoaderInfo
{
    static constexpr int kMaxBlockGroups = 10;
    static constexpr quint32 kDefaultUartBaud = 9600;
    static constexpr quint32 kDefaultWriteUnit = 8;
    struct BlockGroup
    {
        quint32 count = 0;
        quint32 size = 0;
    };
    struct InfoBlock
    {
        quint32 count = 0;
        quint32 size = 0;
        quint32 stride = 0;
    };

    struct DirectReadFlag
    {
        static constexpr quint32 kNoBit = 32;
        bool named = false;
        quint32 address = 0;
        quint32 bit = kNoBit;
        // An element that names no word-aligned register or no bit 0 to 31 never lets the bus
        // read: the loader's read is the safe one.
        bool usable() const { return bit < kNoBit && address % 4 == 0; }
    };

    quint32 page = 0;
    quint32 writeUnit = kDefaultWriteUnit;
    InfoBlock info;
    DirectReadFlag directRead;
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
    // What the reading itself found wrong (the XML cut short or broken); empty when nothing.
    QString readFault;
    QVector<ByteRange> ram;

    // The chip's RAM areas, in description order; empty when the description names none.
    const QVector<ByteRange>& ramAreas() const { return ram; }

    // Address of block `index` (index < totalBlocks).
    quint32 blockStart(quint32 index) const;

    // True when one of the loader arguments makes the loader work on the information block
    // (and the description says where that block lies).
    bool selectsInfoBlock(const QStringList& arguments) const;
};

// Reads one description. Paths (exe, uart_exe, js) resolve to a file name inside `loaderDir`
// (an absolute directory); a path that names no file there ("", ".", "..") is left empty.
FlashLoaderInfo parseFlashLoaderDescription(QIODevice& description, const QString& loaderDir, const QString& name);

// Why a parsed description cannot be used (a user text), or an empty text when it can: the XML
// must be whole, the loader image must open, the page size must not be 0, there must be at
// least one block and no group without blocks or of blocks of size 0, the flash must fit the
// 32-bit address space, the write unit must be a power of two that divides flash_base and
// every block size, and every RAM area must hold bytes and end within the address space.
QString flashLoaderRefusal(const FlashLoaderInfo& info);

// Every usable description of a loader directory, in case-insensitive file name order; each
// one refused adds a message naming its file and the fault to `refusals`.
QList<FlashLoaderInfo> readFlashLoaderDirectory(const QString& dirPath, QStringList& refusals);
