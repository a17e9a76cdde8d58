/*
 * Reads Intel HEX text in a single pass and keeps the outcome as segments, a total size and a
 * fault. dataSize and checkOverlap call ensureBuilt before they answer, while fault, faultText and
 * overlapAddress only report what is stored, so they mean something only afterwards. buildSegments
 * drives scanRecords, which checks each record and hands it over to be placed in a SegmentBuilder.
 */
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
        // Success is reported here alone; whatever follows the end-of-file record is left unread.
        if (record.type == hexrecord::EndOfFile)
            return {};
        onRecord(record);
    }
    return {lines.anyRecord() ? HexFault::NoEndOfFile : HexFault::Empty};
}

}  // namespace

hexFile::hexFile(QObject* parent) : QObject(parent) {}

// buildSegments adds to totalSize without resetting it, so the count has to be cleared here before
// another file is read.
void hexFile::forgetFile()
{
    lastFault = HexFault::None;
    faultLine = 0;
    faultType = 0;
    totalSize = 0;
}

quint32 hexFile::dataSize()
{
    ensureBuilt();
    if (lastFault != HexFault::None)
        return 0;
    // More than 4 GB of data cannot be disjoint: the build has then found the overlap.
    return static_cast<quint32>(std::min<quint64>(totalSize, std::numeric_limits<quint32>::max()));
}

HexFault hexFile::fault() const { return lastFault; }

QString hexFile::faultText() const
{
    using namespace imagetexts;
    switch (lastFault) {
    case HexFault::None: return {};
    case HexFault::Empty: return kHexRefused + kRecordEmpty;
    case HexFault::NotARecord: return kHexRefused + kRecordNotARecord.arg(faultLine);
    case HexFault::Malformed: return kHexRefused + kRecordMalformed.arg(faultLine);
    case HexFault::UnsupportedType:
        return kHexRefused + kHexUnsupportedType.arg(faultType, 2, 16, QLatin1Char('0')).arg(faultLine);
    case HexFault::Checksum: return checksumAtLine(faultLine);
    case HexFault::NoData: return kHexRefused + kRecordNoData;
    case HexFault::NoEndOfFile: return kHexRefused + kHexNoEndOfFile;
    }
    return {};
}

// A pass that ended in a fault does not set the overlap flag, so true says nothing about a faulty
// file. Ask dataSize first, as checkImage does.
bool hexFile::checkOverlap()
{
    ensureBuilt();
    return !overlap;
}

quint32 hexFile::overlapAddress() const { return overlapAt; }

QString hexFile::checkImage(quint32& size)
{
    debugLine(formLine());
    size = dataSize();
    // Zero stands for every fault, including a file without data bytes, so faultText has a text to
    // give. Overlapping data leave the size non-zero and need the separate check below.
    if (size == 0)
        return faultText();
    if (!checkOverlap())
        return imagetexts::kHexRefused + imagetexts::kRecordOverlap.arg(QString::number(overlapAt, 16).toUpper());
    debugLine(sizeLine(size));
    return {};
}

QString hexFile::formLine() const { return QStringLiteral("Program file is HEX"); }

QString hexFile::sizeLine(quint32 size) const { return "Hex data size = " + QString::number(size); }

// One pass over the text: the checks, the data size and the segments; a faulty file keeps none.
void hexFile::buildSegments()
{
    SegmentBuilder builder;
    // Stays 0 until the first extended address record, so data before it land in the lowest 64 KB.
    quint32 upper = 0;
    const ScanFault scan = scanRecords(*device, [&](const hexrecord::Record& record) {
        if (record.type == hexrecord::ExtendedLinearAddress) {
            // Data bytes 08 00 give 0x08000000, and a data record with offset 0x0100 then goes to
            // 0x08000100. The value holds until the next such record replaces it.
            upper = ((record.dataByte(0) << 8) | record.dataByte(1)) << 16;
        } else if (record.type == hexrecord::Data) {
            totalSize += static_cast<quint64>(record.size());
            builder.add(upper | record.offset, record.data(), record.size());
        }
    });
    // A fault found by the scan takes precedence: NoData is reported only for a file that is
    // otherwise in order.
    lastFault = scan.fault == HexFault::None && totalSize == 0 ? HexFault::NoData : scan.fault;
    faultLine = scan.line;
    faultType = scan.type;
    if (lastFault == HexFault::None)
        overlap = !builder.build(segments, overlapAt);
}
