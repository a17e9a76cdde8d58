#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// A firmware image as a task holds it: its segments in the order the reader delivers them.
struct ImageSegment
{
    quint32 address = 0;
    QByteArray data;

    quint64 end() const { return quint64(address) + static_cast<quint64>(data.size()); }
};

using ImageSegments = QVector<ImageSegment>;

// A byte range of the image, or of a memory: [start, end).
struct ByteRange
{
    quint64 start = 0;
    quint64 end = 0;

    bool contains(const ByteRange& other) const { return start <= other.start && other.end <= end; }
    bool meets(const ByteRange& other) const { return start < other.end && other.start < end; }
};

// The first address that two of the ranges both hold; false when they are disjoint (empty
// ranges hold nothing).
bool findOverlap(QVector<ByteRange> ranges, quint32& at);
