#include "image/segment_builder.h"

#include <algorithm>

#include "base/debug_line.h"
#include "image/image_texts.h"

void SegmentBuilder::add(quint32 address, const char* data, int size)
{
    if (size <= 0)
        return;
    records.push_back({address, static_cast<quint32>(pool.size()), static_cast<quint32>(size)});
    pool.append(data, size);
}

bool SegmentBuilder::inFileOrder() const
{
    quint32 offset = 0;
    for (const StoredRecord& record : records) {
        if (record.offset != offset)
            return false;
        offset += record.size;
    }
    return true;
}

bool SegmentBuilder::build(ImageSegments& segments, quint32& overlapAt)
{
    segments.clear();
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
            debugLine(imagetexts::kRecordOverlapLine.arg(record.address, 0, 16));
            overlapAt = record.address;
            return false;
        }
        if (!runs.empty() && record.address == runs.back().end) {
            runs.back().last = i;
            runs.back().end = end;
        } else {
            runs.push_back({record.address, i, i, end});
        }
    }

    // One run of records that the file gave in address order is the pool itself: it is shared,
    // not copied.
    if (runs.size() == 1 && inFileOrder()) {
        segments.append({runs.front().address, pool});
        return true;
    }
    segments.reserve(static_cast<int>(runs.size()));
    for (const Run& run : runs) {
        ImageSegment segment;
        segment.address = run.address;
        segment.data.reserve(static_cast<int>(run.end - run.address));
        for (size_t i = run.first; i <= run.last; ++i)
            segment.data.append(pool.constData() + records[i].offset, static_cast<int>(records[i].size));
        segments.append(segment);
    }
    return true;
}
