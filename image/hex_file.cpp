#include "image/hex_file.h"

#include <QDebug>
#include <algorithm>
#include <vector>

#include "image/hex_record.h"

namespace {

constexpr qint64 kReadChunk = 1 << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The record words of a HEX text: whitespace-separated words that hold a ":", each with its
// first ":" removed. Characters before the colon stay part of the fields, as they always have.
class RecordWords
{
public:
    explicit RecordWords(QIODevice& device) : device(device) {}

    bool next(QByteArray& word)
    {
        for (;;) {
            if (!readWord(word))
                return false;
            const int colon = word.indexOf(':');
            if (colon < 0)
                continue;
            if (colon == 0)
                word.remove(0, 1);
            else
                word.remove(colon, 1);
            return true;
        }
    }

private:
    bool readWord(QByteArray& word)
    {
        word.clear();
        for (;;) {
            if (position == buffer.size() && !refill())
                return false;
            if (!isSpace(buffer[position]))
                break;
            ++position;
        }
        for (;;) {
            const int start = position;
            while (position < buffer.size() && !isSpace(buffer[position]))
                ++position;
            word.append(buffer.constData() + start, position - start);
            if (position < buffer.size() || !refill())
                return true;
        }
    }

    bool refill()
    {
        buffer = device.read(kReadChunk);
        position = 0;
        return !buffer.isEmpty();
    }

    QIODevice& device;
    QByteArray buffer;
    int position = 0;
};

struct Record
{
    quint32 address;
    quint32 offset;  // into the byte pool
    quint32 size;
};

}  // namespace

hexFile::hexFile(QObject* parent) : QObject(parent) {}

bool hexFile::open(QIODevice* newDevice)
{
    forget();
    device = newDevice;
    return device && device->open(QIODevice::ReadOnly | QIODevice::Text);
}

void hexFile::close()
{
    if (device)
        device->close();
    forget();
}

void hexFile::forget()
{
    segments.clear();
    cursor = -1;
    built = false;
    overlap = false;
    overlapAt = 0;
}

quint32 hexFile::dataSize()
{
    if (!device || !device->isOpen())
        return 0;
    quint32 size = 0;
    RecordWords words(*device);
    QByteArray word;
    while (words.next(word)) {
        hexrecord::FieldReader fields(word);
        const hexrecord::RecordHeader header = fields.takeHeader();
        quint8 sum = header.byteSum();
        switch (header.type) {
        case hexrecord::Data:
            size += header.length;
            for (int i = 0; i < header.length; ++i)
                sum = static_cast<quint8>(sum + fields.takeByte());
            break;
        case hexrecord::EndOfFile:
            break;
        case hexrecord::ExtendedLinearAddress:
            for (int i = 0; i < 2; ++i)
                sum = static_cast<quint8>(sum + fields.takeByte());
            break;
        // The start address says nothing about where data go: summed and ignored.
        case hexrecord::StartLinearAddress:
            for (int i = 0; i < 4; ++i)
                sum = static_cast<quint8>(sum + fields.takeByte());
            break;
        default:
            // Only the 32-bit records are ours: segment addresses (02, 03) and anything else refuse the
            // file, even when the digits happen to sum right (02 would place data elsewhere).
            return 0;
        }
        if (fields.takeByte() != hexrecord::checksum(sum))
            return 0;
        if (header.type == hexrecord::EndOfFile)
            break;
    }
    return size;
}

bool hexFile::checkOverlap()
{
    if (!built)
        build();
    return !overlap;
}

quint32 hexFile::overlapAddress() const { return overlapAt; }

bool hexFile::nextSegment(quint32& address, QByteArray& data)
{
    if (!built)
        build();
    data.clear();
    if (overlap || cursor < 0 || cursor >= segments.size())
        return false;
    address = segments[cursor].address;
    data = segments[cursor].data;
    ++cursor;
    return cursor < segments.size();
}

void hexFile::build()
{
    built = true;
    cursor = 0;
    segments.clear();
    if (!device || !device->isOpen() || !device->seek(0))
        return;

    std::vector<Record> records;
    QByteArray pool;
    quint32 upper = 0;
    RecordWords words(*device);
    QByteArray word;
    while (words.next(word)) {
        hexrecord::FieldReader fields(word);
        const hexrecord::RecordHeader header = fields.takeHeader();
        if (header.type == hexrecord::EndOfFile)
            break;
        if (header.type == hexrecord::ExtendedLinearAddress) {
            upper = fields.take(4) << 16;
        } else if (header.type == hexrecord::Data) {
            const int at = pool.size();
            records.push_back({upper | header.offset, static_cast<quint32>(at), header.length});
            pool.resize(at + header.length);
            char* bytes = pool.data() + at;
            for (int i = 0; i < header.length; ++i)
                bytes[i] = static_cast<char>(fields.takeByte());
        }
    }

    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.address < b.address; });

    // Walk the sorted records: each one either continues the last run, overlaps it, or starts a new
    // run after a gap. The runs are copied into segments once their extent is known.
    struct Run
    {
        quint32 address;
        size_t first;
        size_t last;
        quint64 end;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        const quint64 end = quint64(record.address) + record.size;
        if (!runs.empty() && record.address < runs.back().end) {
            qDebug().noquote() << QStringLiteral("Перекрытие данных по адресу 0x%1 — файл повреждён или содержит дубликаты")
                                      .arg(record.address, 0, 16);
            overlap = true;
            overlapAt = record.address;
            return;
        }
        if (!runs.empty() && record.address == runs.back().end) {
            runs.back().last = i;
            runs.back().end = end;
        } else {
            runs.push_back({record.address, i, i, end});
        }
    }

    segments.reserve(static_cast<int>(runs.size()));
    for (const Run& run : runs) {
        Segment segment;
        segment.address = run.address;
        segment.data.reserve(static_cast<int>(run.end - run.address));
        for (size_t i = run.first; i <= run.last; ++i)
            segment.data.append(pool.constData() + records[i].offset, static_cast<int>(records[i].size));
        segments.append(segment);
    }
}

void hexFile::setOutputDevice(QIODevice* device) { output = device; }

bool hexFile::writeHex(quint32 address, const QByteArray& data)
{
    if (!output || !output->open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray text = hexrecord::fileText(address, data);
    const bool written = output->write(text) == text.size();
    output->close();
    return written;
}
