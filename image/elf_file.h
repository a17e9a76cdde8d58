#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QVector>

#include "image/firmware_reader.h"
#include "image/image_segments.h"

// ELF reader for firmware files and loader images: 32-bit little-endian Arm executables.
//
// open reads the header, the program and section header tables, the section names and the
// symbol table with its strings; segment contents are read on demand by nextSegment. Files come
// from users, so every table and every loadable segment must lie inside the file: a program
// header table or a PT_LOAD segment that does not is refused at open (as are files of another
// class, byte order or machine, and segments with more bytes in the file than in memory, each
// with its own openFault), a section table, name table or symbol table that does not is treated
// as absent (symbols then answer kNoSymbol), and a name that runs to the end of its table
// without a terminating zero ends there.
class elfFile : public QObject, public FirmwareReader
{
    Q_OBJECT
public:
    static constexpr quint32 kNoSymbol = 0xFFFFFFFF;
    enum SymbolType : quint8 { SymbolNoType = 0, SymbolObject = 1, SymbolFunction = 2 };

    explicit elfFile(QObject* parent = nullptr);

    bool open(QIODevice* device) override;
    QString openFault() const override { return fault; }
    void close() override;
    // As a firmware file: like a HEX file, it must bring data, each byte for one place only.
    QString checkImage(quint32& size) override;
    QString formLine() const override;
    QString sizeLine(quint32 size) const override;
    quint32 loadSize() const;
    // The file bytes of the PT_LOAD segments (p_filesz at p_paddr), in table order.
    QVector<ByteRange> loadRanges() const;
    quint32 entryPoint() const;
    quint32 findSymbol(const QString& name, quint8 type) const;
    bool nextSegment(quint32& address, QByteArray& data) override;

private:
    struct Segment
    {
        quint32 offset;
        quint32 address;  // p_paddr: where the bytes are loaded
        quint32 fileSize;
        quint32 memorySize;
    };

    bool readHeaders(const QByteArray& header);
    bool refuse(const QString& logLine, const QString& userText);
    void readSymbols(const QByteArray& header);
    bool readRange(quint64 offset, quint64 size, QByteArray& bytes) const;
    void release();

    QIODevice* device = nullptr;
    QString fault;  // why the last open failed
    quint32 entry = 0;
    QVector<Segment> loadSegments;  // the PT_LOAD headers, in table order
    QByteArray symbolTable;         // ".symtab" entries
    QByteArray symbolNames;         // ".strtab"
    int cursor = 0;
};
