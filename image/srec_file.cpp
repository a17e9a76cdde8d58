#include "image/srec_file.h"

#include <algorithm>
#include <limits>

#include "base/debug_line.h"
#include "image/record_lines.h"
#include "image/segment_builder.h"
#include "image/srec_record.h"

namespace {

SrecFault faultOf(srecord::RecordFault fault)
{
    switch (fault) {
    case srecord::RecordFault::None: return SrecFault::None;
    case srecord::RecordFault::Malformed: return SrecFault::Malformed;
    case srecord::RecordFault::UnsupportedType: return SrecFault::UnsupportedType;
    case srecord::RecordFault::Checksum: return SrecFault::Checksum;
    }
    return SrecFault::Malformed;
}

}  // namespace

void srecFile::forgetFile()
{
    dataSize = 0;
    lastFault = SrecFault::None;
    faultLine = 0;
    faultType = 0;
    countGiven = 0;
    countBefore = 0;
}

// One pass over the records up to the termination record, each checked whole before its data
// are kept; the first fault ends the pass and keeps nothing.
void srecFile::buildSegments()
{
    RecordLines lines(*device);
    srecord::Record record;
    SegmentBuilder builder;
    quint64 dataRecords = 0;
    const auto refuse = [&](SrecFault fault) {
        lastFault = fault;
        faultLine = lines.number();
        faultType = record.type;
    };
    const char* text = nullptr;
    const char* end = nullptr;
    while (lines.nextRecord(text, end)) {
        if (*text != 'S')
            return refuse(SrecFault::NotARecord);
        const SrecFault fault = faultOf(srecord::parseRecord(text, static_cast<int>(end - text), record));
        if (fault != SrecFault::None)
            return refuse(fault);
        if (record.isTermination()) {
            if (dataSize == 0)
                return refuse(SrecFault::NoData);
            overlap = !builder.build(segments, overlapAt);
            return;
        }
        if (record.isCount() && record.address != srecord::countField(record.type, dataRecords)) {
            countGiven = record.address;
            countBefore = dataRecords;
            return refuse(SrecFault::CountMismatch);
        }
        if (record.isData()) {
            ++dataRecords;
            dataSize += static_cast<quint64>(record.data.size());
            builder.add(record.address, record.data.constData(), record.data.size());
        }
    }
    lastFault = lines.anyRecord() ? SrecFault::NoTermination : SrecFault::Empty;
    faultLine = 0;
}

QString srecFile::faultText() const
{
    using namespace imagetexts;
    switch (lastFault) {
    case SrecFault::None: return {};
    case SrecFault::Empty: return kSrecRefused + kRecordEmpty;
    case SrecFault::NotARecord: return kSrecRefused + kRecordNotARecord.arg(faultLine);
    case SrecFault::Malformed: return kSrecRefused + kRecordMalformed.arg(faultLine);
    case SrecFault::UnsupportedType:
        // A type that is no digit shows as the character it is.
        return kSrecRefused + kSrecUnsupportedType.arg(QChar(faultType + '0')).arg(faultLine);
    case SrecFault::Checksum: return checksumAtLine(faultLine);
    case SrecFault::CountMismatch:
        return kSrecRefused + kSrecCountMismatch.arg(faultLine).arg(countGiven).arg(countBefore);
    case SrecFault::NoData: return kSrecRefused + kRecordNoData;
    case SrecFault::NoTermination: return kSrecRefused + kSrecNoTermination;
    }
    return {};
}

QString srecFile::checkImage(quint32& size)
{
    debugLine(formLine());
    ensureBuilt();
    size = 0;
    // A device that could not be read from its start brings nothing either.
    if (lastFault == SrecFault::None && dataSize == 0)
        lastFault = SrecFault::NoData;
    if (lastFault != SrecFault::None)
        return faultText();
    if (overlap)
        return imagetexts::kSrecRefused + imagetexts::kRecordOverlap.arg(QString::number(overlapAt, 16).toUpper());
    // More than 4 GB of data cannot be disjoint: the build has then found the overlap.
    size = static_cast<quint32>(std::min<quint64>(dataSize, std::numeric_limits<quint32>::max()));
    debugLine(sizeLine(size));
    return {};
}

QString srecFile::formLine() const { return QStringLiteral("Program file is S-records"); }

QString srecFile::sizeLine(quint32 size) const { return "S-record data size = " + QString::number(size); }
