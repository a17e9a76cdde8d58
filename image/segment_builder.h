#pragma once

#include <QByteArray>
#include <QVector>
#include <vector>

#include "image/image_segments.h"

// The data records of a record file (Intel HEX, S-records) as segments: ascending, disjoint and
// never touching. Records that touch are joined, a gap of any size (even one byte) starts a new
// segment, and data for one place twice refuse the whole file. All records are kept until the
// build, so memory use is about twice the data size.
class SegmentBuilder
{
public:
    // A record without bytes carries nothing and is not kept.
    void add(quint32 address, const char* data, int size);
    // False when records overlap: `overlapAt` is the address of the record that overlapped, and
    // the segments are empty.
    bool build(ImageSegments& segments, quint32& overlapAt);

private:
    // The sorted records lie in the pool one after another, as the file gave them.
    bool inFileOrder() const;

    struct StoredRecord
    {
        quint32 address;
        quint32 offset;  // into the byte pool
        quint32 size;
    };

    std::vector<StoredRecord> records;
    QByteArray pool;
};
