#include "image/hex_file.h"

#include <algorithm>
#include <limits>

#include "base/debug_line.h"
#include "image/hex_record.h"
#include "image/image_texts.h"
#include "image/record_lines.h"
#include "image/segment_builder.h"

namespace {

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
    RecordLines lines(device);
    hexrecord::Record record;
    const char* text = nullptr;
    const char* end = nullptr;
    while (lines.nextRecord(text, end)) {
        if (*text != ':')
            return {HexFault::NotARecord, lines.number()};
        const HexFault fault = faultOf(hexrecord::parseRecord(text, static_cast<int>(end - text), record));
        if (fault != HexFault::None)
            return {fault, lines.number(), record.type};
        if (record.type == hexrecord::EndOfFile)
            return {};
        onRecord(record);
    }
    return {lines.anyRecord() ? HexFault::NoEndOfFile : HexFault::Empty};
}

}  // namespace

hexFile::hexFile(QObject* parent) : QObject(parent) {}

void hexFile::forgetFile()
{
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
    case HexFault::Checksum: return imagetexts::checksumAtLine(faultLine);
    case HexFault::NoData: return prefix + QStringLiteral("нет данных");
    case HexFault::NoEndOfFile: return prefix + QStringLiteral("нет записи конца файла, файл может быть обрезан");
    }
    return {};
}

bool hexFile::checkOverlap()
{
    ensureBuilt();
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

void hexFile::buildSegments()
{
    SegmentBuilder builder;
    quint32 upper = 0;
    scanRecords(*device, [&](const hexrecord::Record& record) {
        if (record.type == hexrecord::ExtendedLinearAddress)
            upper = ((record.dataByte(0) << 8) | record.dataByte(1)) << 16;
        else if (record.type == hexrecord::Data)
            builder.add(upper | record.offset, record.data(), record.size());
    });
    overlap = !builder.build(segments, overlapAt);
}
