/*
 * Turns an ELF file into a list of load segments and a symbol lookup. open runs readHeaders, which
 * can refuse the file, and then readSymbols, whose failures are tolerated; both fetch their tables
 * through readRange, which checks the range against the file's size. After a successful open the
 * device stays open, because nextSegment reads segment bytes from it on demand, with cursor
 * holding the place between calls. The size, range and symbol queries work from what open stored
 * and do not touch the device.
 */
#include "image/elf_file.h"

#include <QtEndian>
#include <algorithm>

#include "base/debug_line.h"
#include "image/elf_texts.h"

namespace {

// ELF32 header
constexpr int kHeaderSize = 52;
// Written as two literals because E is a hexadecimal digit: in "\x7FELF" the escape would swallow
// it.
constexpr char kMagic[] = "\x7F"
                          "ELF";
constexpr int kClassOffset = 4;  // EI_CLASS: 1 = 32-bit
constexpr int kDataOffset = 5;   // EI_DATA: 1 = little-endian
constexpr quint8 kClass32 = 1;
constexpr quint8 kClass64 = 2;
constexpr quint8 kLittleEndian = 1;
constexpr int kMachineOffset = 18;
constexpr quint16 kMachineArm = 40;
constexpr int kEntryOffset = 24;
constexpr int kPhOffOffset = 28;
constexpr int kShOffOffset = 32;
constexpr int kPhEntSizeOffset = 42;
constexpr int kPhNumOffset = 44;
constexpr int kShEntSizeOffset = 46;
constexpr int kShNumOffset = 48;
constexpr int kShStrNdxOffset = 50;

// ELF32 program header
constexpr quint32 kProgramHeaderSize = 32;
constexpr quint32 kPtLoad = 1;
constexpr int kPTypeOffset = 0;
constexpr int kPOffsetOffset = 4;
constexpr int kPPaddrOffset = 12;
constexpr int kPFileSzOffset = 16;
constexpr int kPMemSzOffset = 20;

// ELF32 section header
constexpr quint32 kSectionHeaderSize = 40;
constexpr int kShNameOffset = 0;
constexpr int kShOffsetOffset = 16;
constexpr int kShSizeOffset = 20;

// ELF32 symbol
constexpr int kSymbolSize = 16;
constexpr int kStNameOffset = 0;
constexpr int kStValueOffset = 4;
constexpr int kStInfoOffset = 12;
constexpr quint8 kSymbolTypeMask = 0x0F;

// No bounds check here or in word16: the caller must already know that the bytes at `at` exist,
// from the length of the header or table and its entry size.
quint32 word32(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint16 word16(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

// The zero-terminated string at `at` in a string table, cut at the table's end.
QByteArray tableString(const QByteArray& table, quint32 at)
{
    if (at >= static_cast<quint32>(table.size()))
        return {};
    const char* start = table.constData() + at;
    const qsizetype room = table.size() - at;
    return QByteArray(start, static_cast<int>(qstrnlen(start, static_cast<size_t>(room))));
}

}  // namespace

elfFile::elfFile(QObject* parent) : QObject(parent) {}

bool elfFile::open(QIODevice* newDevice)
{
    release();
    fault.clear();
    device = newDevice;
    if (!device || !device->open(QIODevice::ReadOnly)) {
        device = nullptr;
        return false;
    }
    const QByteArray header = device->read(kHeaderSize);
    if (!readHeaders(header)) {
        // readHeaders may have stored an entry point and some segments before it met the fault, so
        // they are dropped. The fault text survives release, and openFault can still answer it.
        release();
        device->close();
        device = nullptr;
        return false;
    }
    readSymbols(header);
    return true;
}

// Answers false so that a check can return its result directly. Checks that only write a debug
// line and return false leave the fault text empty.
bool elfFile::refuse(const QString& logLine, const QString& userText)
{
    debugLine(logLine);
    fault = userText;
    return false;
}

bool elfFile::readHeaders(const QByteArray& header)
{
    // The magic is tested before the full header length, so a short file of another kind is
    // reported as not ELF, while a 40-byte file that starts with the magic is reported as cut
    // short.
    if (header.size() < 4 || !header.startsWith(QByteArray(kMagic, 4))) {
        debugLine(QStringLiteral("This isn't an ELF file!"));
        return false;
    }
    if (header.size() < kHeaderSize)
        return refuse(QStringLiteral("ELF header truncated"), elftexts::kCutShort);
    if (static_cast<quint8>(header[kClassOffset]) == kClass64)
        return refuse(QStringLiteral("ELF file is 64-bit"), elftexts::kNot32Bit);
    if (static_cast<quint8>(header[kClassOffset]) != kClass32) {
        debugLine(QStringLiteral("ELF file of unknown class"));
        return false;
    }
    if (static_cast<quint8>(header[kDataOffset]) != kLittleEndian)
        return refuse(QStringLiteral("ELF file is not little-endian"), elftexts::kNotLittleEndian);
    const quint16 machine = word16(header, kMachineOffset);
    if (machine != kMachineArm)
        return refuse(QStringLiteral("ELF file for machine %1, not Arm").arg(machine), elftexts::kNotArm.arg(machine));
    entry = word32(header, kEntryOffset);

    const quint32 phoff = word32(header, kPhOffOffset);
    const quint16 phentsize = word16(header, kPhEntSizeOffset);
    const quint16 phnum = word16(header, kPhNumOffset);
    // Entries larger than 32 bytes are accepted and stepped over by their stated size. With
    // smaller ones the field reads below would run into the next entry and, at the last one, past
    // the table.
    if (phnum > 0 && phentsize < kProgramHeaderSize) {
        debugLine(QStringLiteral("ELF program header size %1 too small").arg(phentsize));
        return false;
    }
    QByteArray table;
    if (!readRange(phoff, quint64(phnum) * phentsize, table))
        return refuse(QStringLiteral("ELF program header table outside the file"), elftexts::kCutShort);
    const quint64 fileSize = static_cast<quint64>(device->size());
    for (quint32 i = 0; i < phnum; ++i) {
        const qint64 at = qint64(i) * phentsize;
        if (word32(table, at + kPTypeOffset) != kPtLoad)
            continue;
        const Segment segment{word32(table, at + kPOffsetOffset), word32(table, at + kPPaddrOffset),
                              word32(table, at + kPFileSzOffset), word32(table, at + kPMemSzOffset)};
        const QString address = QStringLiteral("%1").arg(segment.address, 8, 16, QLatin1Char('0')).toUpper();
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32
        // bits and pass. A segment without file bytes, such as zero-initialised data, may state
        // any offset, as nothing is read for it.
        if (segment.fileSize > 0 && quint64(segment.offset) + segment.fileSize > fileSize)
            return refuse("ELF segment at 0x" + address + " lies outside the file",
                          elftexts::kSegmentPastEnd.arg(address));
        if (segment.fileSize > segment.memorySize)
            return refuse("ELF segment at 0x" + address + " has more bytes in the file than in memory",
                          elftexts::kFileSizeOverMemorySize.arg(address).arg(segment.fileSize).arg(segment.memorySize));
        loadSegments.append(segment);
    }
    return true;
}

// Symbols are optional (firmware files need none): any table that does not lie inside the file
// leaves the symbol lookups answering kNoSymbol.
void elfFile::readSymbols(const QByteArray& header)
{
    const quint32 shoff = word32(header, kShOffOffset);
    const quint16 shentsize = word16(header, kShEntSizeOffset);
    const quint16 shnum = word16(header, kShNumOffset);
    const quint16 shstrndx = word16(header, kShStrNdxOffset);
    // The name section's index must be below shnum, because sectionData reads its header from the
    // section table without a check of its own.
    if (shnum == 0 || shentsize < kSectionHeaderSize || shstrndx >= shnum)
        return;
    QByteArray sections;
    if (!readRange(shoff, quint64(shnum) * shentsize, sections))
        return;
    auto sectionData = [&](quint32 index, QByteArray& bytes) {
        const qint64 at = qint64(index) * shentsize;
        return readRange(word32(sections, at + kShOffsetOffset), word32(sections, at + kShSizeOffset), bytes);
    };
    QByteArray names;
    if (!sectionData(shstrndx, names))
        return;
    int symtab = -1;
    int strtab = -1;
    // The loop does not stop at a match, so of several sections with the same name the last one
    // counts.
    for (quint32 i = 0; i < shnum; ++i) {
        const QByteArray name = tableString(names, word32(sections, qint64(i) * shentsize + kShNameOffset));
        if (name == ".symtab")
            symtab = static_cast<int>(i);
        else if (name == ".strtab")
            strtab = static_cast<int>(i);
    }
    if (symtab < 0 || strtab < 0)
        return;
    if (!sectionData(static_cast<quint32>(symtab), symbolTable) ||
        !sectionData(static_cast<quint32>(strtab), symbolNames)) {
        // Entries and names are of use only together. One of the two may have loaded before the
        // other failed, so both are emptied.
        symbolTable.clear();
        symbolNames.clear();
    }
}

// Reads `size` bytes at `offset` into `bytes`; false when the range does not lie inside the file.
bool elfFile::readRange(quint64 offset, quint64 size, QByteArray& bytes) const
{
    bytes.clear();
    // An empty range succeeds whatever its offset, so a file with no program headers passes here
    // with an empty table.
    if (size == 0)
        return true;
    const quint64 fileSize = static_cast<quint64>(device->size());
    // Comparing size with the room left avoids an overflowing sum: in a 100-byte file, offset 90
    // leaves 10 bytes, so size 20 is refused. The offset test has to come first, or the
    // subtraction would wrap.
    if (offset > fileSize || size > fileSize - offset || !device->seek(static_cast<qint64>(offset)))
        return false;
    bytes = device->read(static_cast<qint64>(size));
    return static_cast<quint64>(bytes.size()) == size;
}

// Does nothing when the device is missing or already closed; the stored segments and symbols then
// stay as they are. The device is closed but not deleted.
void elfFile::close()
{
    if (!device || !device->isOpen())
        return;
    release();
    device->close();
}

// Resets what was read from the file but not the fault text, which open clears itself at the start
// of the next attempt.
void elfFile::release()
{
    entry = 0;
    loadSegments.clear();
    symbolTable.clear();
    symbolNames.clear();
    cursor = 0;
}

// Counts memory sizes, so a segment with 0x100 bytes in the file and 0x180 in memory adds 0x180
// here but only 0x100 to its range in loadRanges.
quint32 elfFile::loadSize() const
{
    quint32 size = 0;
    for (const Segment& segment : loadSegments)
        size += segment.memorySize;
    return size;
}

QVector<ByteRange> elfFile::loadRanges() const
{
    QVector<ByteRange> ranges;
    // The end is exclusive and 64 bits wide: a segment of 0x100 bytes at 0xFFFFFF00 ends at
    // 0x100000000 instead of wrapping to 0.
    for (const Segment& segment : loadSegments)
        ranges.append({segment.address, quint64(segment.address) + segment.fileSize});
    return ranges;
}

quint32 elfFile::entryPoint() const { return entry; }

// Answers the value of the first entry in table order that has both the type and the name. The
// type is the low four bits of the info byte, so 0x12, a global function, matches SymbolFunction.
// An empty symbol table gives kNoSymbol.
quint32 elfFile::findSymbol(const QString& name, quint8 type) const
{
    const QByteArray wanted = name.toLocal8Bit();
    const int count = symbolTable.size() / kSymbolSize;
    for (int i = 0; i < count; ++i) {
        const qint64 at = qint64(i) * kSymbolSize;
        if ((static_cast<quint8>(symbolTable[static_cast<int>(at + kStInfoOffset)]) & kSymbolTypeMask) != type)
            continue;
        if (tableString(symbolNames, word32(symbolTable, at + kStNameOffset)) == wanted)
            return word32(symbolTable, at + kStValueOffset);
    }
    return kNoSymbol;
}

QString elfFile::checkImage(quint32& size)
{
    debugLine(formLine());
    size = loadSize();
    debugLine(sizeLine(size));
    const QVector<ByteRange> ranges = loadRanges();
    quint32 overlapAt = 0;
    // Also true for an empty list, so a file without any PT_LOAD segment gets the same refusal as
    // one whose segments hold no file bytes.
    if (std::all_of(ranges.begin(), ranges.end(), [](const ByteRange& r) { return r.end == r.start; }))
        return imagetexts::kNothingToLoad;
    if (findOverlap(ranges, overlapAt))
        return elftexts::kOverlap.arg(QString::number(overlapAt, 16).toUpper());
    return {};
}

QString elfFile::formLine() const { return QStringLiteral("Program file is ELF"); }

QString elfFile::sizeLine(quint32 size) const { return "ELF data size = " + QString::number(size); }

// With two segments the first call answers true, and the second delivers its data with false and
// rewinds, so a third call would start over. The caller must therefore use the data before it
// looks at the result. A failed read also answers false, with empty data and address 0.
bool elfFile::nextSegment(quint32& address, QByteArray& data)
{
    data.clear();
    if (!device || !device->isOpen() || loadSegments.isEmpty()) {
        address = 0;
        cursor = 0;
        return false;
    }
    // cursor is a valid index here: it is put back to 0 whenever it reaches the end of the list,
    // and the empty list was handled above.
    const Segment& segment = loadSegments[cursor];
    if (!readRange(segment.offset, segment.fileSize, data)) {
        data.clear();
        address = 0;
        cursor = 0;
        return false;
    }
    address = segment.address;
    ++cursor;
    if (cursor < loadSegments.size())
        return true;
    cursor = 0;
    return false;
}
