/*
 * Assembles the bytes of an ELF file in memory from plain values that a test fills in. A test sets
 * the segments and symbols of an Image and calls build(), which returns a new byte array and
 * leaves the Image unchanged. To break a field, the test then overwrites bytes in that array with
 * put16 or put32 at one of the header offsets. Segment data is laid down first and its positions
 * are remembered, so the headers that point to it can be filled in afterwards.
 */
#pragma once

// Builds small 32-bit little-endian ELF images for the reader's tests, so that each test can show
// one layout or one fault.

#include <QByteArray>
#include <QVector>
#include <QtEndian>

namespace elftest {

constexpr quint32 kPtLoad = 1;
constexpr quint32 kPtNote = 4;
constexpr quint32 kPtArmExidx = 0x70000001;
constexpr int kHeaderSize = 52;
constexpr int kPhEntSize = 32;
constexpr int kShEntSize = 40;

// Header field offsets, for tests that break one field.
constexpr int kEPhOff = 28;
constexpr int kEShOff = 32;
constexpr int kEPhEntSize = 42;
constexpr int kEPhNum = 44;
constexpr int kEShNum = 48;
constexpr int kEShStrNdx = 50;

// Overwrites four bytes in place; the array must already reach past them, since nothing here
// checks it.
inline void put32(QByteArray& bytes, int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); }
inline void put16(QByteArray& bytes, int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); }

struct Segment
{
    quint32 type = kPtLoad;
    quint32 paddr = 0;
    quint32 vaddr = 0;
    QByteArray data;
    quint32 memsz = 0;  // 0: the data size
};

struct Symbol
{
    QByteArray name;
    quint32 value = 0;
    quint8 type = 0;
};

struct Image
{
    quint32 entry = 0;
    QVector<Segment> segments;
    QVector<Symbol> symbols;
    bool withSymbolTable = true;
    bool terminateLastName = true;  // false: the string table ends in the last name's last letter

    // Layout: header | program headers | segment data | .shstrtab | .strtab | .symtab | section headers.
    QByteArray build() const
    {
        QByteArray out(kHeaderSize, '\0');
        const int phoff = out.size();
        out.append(QByteArray(segments.size() * kPhEntSize, '\0'));
        QVector<int> dataOffsets;
        for (const Segment& segment : segments) {
            dataOffsets.append(out.size());
            out.append(segment.data);
        }
        for (int i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            const int at = phoff + i * kPhEntSize;
            // The last two fields of the 32-byte entry, flags and alignment, stay zero.
            put32(out, at + 0, s.type);
            put32(out, at + 4, static_cast<quint32>(dataOffsets[i]));
            put32(out, at + 8, s.vaddr);
            put32(out, at + 12, s.paddr);
            put32(out, at + 16, static_cast<quint32>(s.data.size()));
            put32(out, at + 20, s.memsz ? s.memsz : static_cast<quint32>(s.data.size()));
        }

        // Section 0 is the null section; then .shstrtab, and with symbols .strtab and .symtab.
        const QByteArray sectionNames = QByteArray("\0.shstrtab\0.strtab\0.symtab\0", 27);
        QByteArray strings(1, '\0');
        QByteArray table(16, '\0');  // symbol 0 is the null symbol
        for (int i = 0; i < symbols.size(); ++i) {
            const quint32 nameAt = static_cast<quint32>(strings.size());
            strings.append(symbols[i].name);
            // Only the last name can lose its zero; a missing one earlier would run that name into
            // the next.
            if (terminateLastName || i + 1 < symbols.size())
                strings.append('\0');
            QByteArray symbol(16, '\0');
            put32(symbol, 0, nameAt);
            put32(symbol, 4, symbols[i].value);
            symbol[12] = static_cast<char>(0x10 | symbols[i].type);  // global binding
            table.append(symbol);
        }
        struct Section
        {
            quint32 name, offset, size;
        };
        QVector<Section> sections{{0, 0, 0}};
        sections.append({1, static_cast<quint32>(out.size()), static_cast<quint32>(sectionNames.size())});
        out.append(sectionNames);
        if (withSymbolTable) {
            sections.append({11, static_cast<quint32>(out.size()), static_cast<quint32>(strings.size())});
            out.append(strings);
            sections.append({19, static_cast<quint32>(out.size()), static_cast<quint32>(table.size())});
            out.append(table);
        }
        const int shoff = out.size();
        for (const Section& s : sections) {
            QByteArray header(kShEntSize, '\0');
            // Type, link and entry size stay zero, so a reader can recognise these sections only
            // by name.
            put32(header, 0, s.name);
            put32(header, 16, s.offset);
            put32(header, 20, s.size);
            out.append(header);
        }

        // The file header is written last, as the section header offset and the section count are
        // known only now.
        out[0] = 0x7F;
        out[1] = 'E';
        out[2] = 'L';
        out[3] = 'F';
        out[4] = 1;  // 32-bit
        out[5] = 1;  // little-endian
        out[6] = 1;
        put16(out, 16, 2);   // executable
        put16(out, 18, 40);  // Arm
        put32(out, 20, 1);
        put32(out, 24, entry);
        put32(out, kEPhOff, static_cast<quint32>(phoff));
        put32(out, kEShOff, static_cast<quint32>(shoff));
        put16(out, 40, kHeaderSize);
        put16(out, kEPhEntSize, kPhEntSize);
        put16(out, kEPhNum, static_cast<quint16>(segments.size()));
        put16(out, 46, kShEntSize);
        put16(out, kEShNum, static_cast<quint16>(sections.size()));
        // Section 1 is .shstrtab, with or without symbols.
        put16(out, kEShStrNdx, 1);
        return out;
    }
};

}  // namespace elftest
