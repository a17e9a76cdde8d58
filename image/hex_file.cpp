#include "image/hex_file.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/debug_line.h"
#include "image/hex_record.h"

namespace {

constexpr qint64 kReadChunk = 1 << 20;
// Far longer than any record (521 characters) with some spaces around it; a longer line is no
// record, and what it holds beyond this is not kept.
constexpr int kMaxLineLength = 1024;

// Spaces and tabs around a record are allowed (line ends never reach here).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The lines of a HEX text, numbered from 1. A line ends at LF, CR LF or a lone CR.
class HexLines
{
public:
    explicit HexLines(QIODevice& input) : device(input) {}

    // False at the end of the text; a last line without a line end still comes.
    bool next(QByteArray& line)
    {
        line.clear();
        if (!available())
            return false;
        ++lineNumber;
        while (available()) {
            const char* const begin = buffer.constData() + position;
            const char* const end = buffer.constData() + buffer.size();
            const char* stop = begin;
            while (stop != end && *stop != '\n' && *stop != '\r')
                ++stop;
            const int room = kMaxLineLength + 1 - line.size();
            line.append(begin, static_cast<int>(std::min<qint64>(stop - begin, std::max(room, 0))));
            position += static_cast<int>(stop - begin);
            if (stop == end)
                continue;
            ++position;
            if (*stop == '\r' && available() && buffer[position] == '\n')
                ++position;
            break;
        }
        return true;
    }

    int number() const { return lineNumber; }

private:
    bool available()
    {
        if (position < buffer.size())
            return true;
        buffer = device.read(kReadChunk);
        position = 0;
        return !buffer.isEmpty();
    }

    QIODevice& device;
    QByteArray buffer;
    int position = 0;
    int lineNumber = 0;
};

struct ScanFault
{
    HexFault fault = HexFault::None;
    int line = 0;
    quint8 type = 0;
};

HexFault faultOf(hexrecord::RecordFault fault)
{
    switch (fault) {
    case hexrecord::RecordFault::None: return HexFault::None;
    case hexrecord::RecordFault::Malformed: return HexFault::Malformed;
    case hexrecord::RecordFault::UnsupportedType: return HexFault::UnsupportedType;
    case hexrecord::RecordFault::Checksum: return HexFault::Checksum;
    }
    return HexFault::Malformed;
}

// One pass over the records up to the end-of-file record, each checked whole before
// `onRecord` sees it; the first fault ends the pass.
template <typename OnRecord> ScanFault scanRecords(QIODevice& device, OnRecord onRecord)
{
    HexLines lines(device);
    QByteArray line;
    hexrecord::Record record;
    bool anyLine = false;
    while (lines.next(line)) {
        const char* text = line.constData();
        const char* end = text + line.size();
        while (text != end && isBlank(*text))
            ++text;
        while (end != text && isBlank(end[-1]))
            --end;
        if (text == end)
            continue;
        anyLine = true;
        if (*text != ':')
            return {HexFault::NotARecord, lines.number()};
        const HexFault fault = faultOf(hexrecord::parseRecord(text, static_cast<int>(end - text), record));
        if (fault != HexFault::None)
            return {fault, lines.number(), record.type};
        if (record.type == hexrecord::EndOfFile)
            return {};
        onRecord(record);
    }
    return {anyLine ? HexFault::NoEndOfFile : HexFault::Empty};
}

struct StoredRecord
{
    quint32 address;
    quint32 offset;  // into the byte pool
    quint32 size;
};

}  // namespace

hexFile::hexFile(QObject* parent) : QObject(parent) {}

// Binary, not text mode: text mode would drop every CR and join the lines of a CR-only file.
bool hexFile::open(QIODevice* newDevice)
{
    forget();
    device = newDevice;
    return device && device->open(QIODevice::ReadOnly);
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
    lastFault = HexFault::None;
    faultLine = 0;
    faultType = 0;
}

quint32 hexFile::dataSize()
{
    if (!device || !device->isOpen())
        return 0;
    quint64 size = 0;
    const ScanFault scan = scanRecords(*device, [&size](const hexrecord::Record& record) {
        if (record.type == hexrecord::Data)
            size += static_cast<quint64>(record.size());
    });
    lastFault = scan.fault == HexFault::None && size == 0 ? HexFault::NoData : scan.fault;
    faultLine = scan.line;
    faultType = scan.type;
    if (lastFault != HexFault::None)
        return 0;
    // More than 4 GB of data cannot be disjoint: the build then finds the overlap.
    return static_cast<quint32>(std::min<quint64>(size, std::numeric_limits<quint32>::max()));
}

HexFault hexFile::fault() const { return lastFault; }

QString hexFile::faultText() const
{
    const QString prefix = QStringLiteral("Ошибка в hex-файле: ");
    switch (lastFault) {
    case HexFault::None: return {};
    case HexFault::Empty: return prefix + QStringLiteral("файл пуст");
    case HexFault::NotARecord: return prefix + QStringLiteral("строка %1 не является записью").arg(faultLine);
    case HexFault::Malformed: return prefix + QStringLiteral("повреждённая запись в строке %1").arg(faultLine);
    case HexFault::UnsupportedType:
        return prefix + QStringLiteral("неподдерживаемый тип записи %1 в строке %2")
                            .arg(faultType, 2, 16, QLatin1Char('0'))
                            .arg(faultLine);
    case HexFault::Checksum: return QStringLiteral("Ошибка контрольной суммы в файле, строка %1").arg(faultLine);
    case HexFault::NoData: return prefix + QStringLiteral("нет данных");
    case HexFault::NoEndOfFile: return prefix + QStringLiteral("нет записи конца файла, файл может быть обрезан");
    }
    return {};
}

bool hexFile::checkOverlap()
{
    if (!built)
        build();
    return !overlap;
}

quint32 hexFile::overlapAddress() const { return overlapAt; }

QString hexFile::checkImage(quint32& size)
{
    debugLine(QStringLiteral("Program file is HEX"));
    size = dataSize();
    if (size == 0)
        return faultText();
    if (!checkOverlap())
        return QStringLiteral("Ошибка в hex-файле: пересечение данных по адресу 0x") +
               QString::number(overlapAt, 16).toUpper();
    debugLine("Hex data size = " + QString::number(size));
    return {};
}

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

    std::vector<StoredRecord> records;
    QByteArray pool;
    quint32 upper = 0;
    scanRecords(*device, [&](const hexrecord::Record& record) {
        if (record.type == hexrecord::ExtendedLinearAddress) {
            upper = ((record.dataByte(0) << 8) | record.dataByte(1)) << 16;
        } else if (record.type == hexrecord::Data && record.size() > 0) {
            records.push_back(
                {upper | record.offset, static_cast<quint32>(pool.size()), static_cast<quint32>(record.size())});
            pool.append(record.data(), record.size());
        }
    });

    std::stable_sort(records.begin(), records.end(),
                     [](const StoredRecord& a, const StoredRecord& b) { return a.address < b.address; });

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
        const StoredRecord& record = records[i];
        const quint64 end = quint64(record.address) + record.size;
        if (!runs.empty() && record.address < runs.back().end) {
            debugLine(QStringLiteral("Перекрытие данных по адресу 0x%1 — файл повреждён или содержит дубликаты")
                          .arg(record.address, 0, 16));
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
