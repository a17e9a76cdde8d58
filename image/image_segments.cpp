/*
 * Looks for an overlap by sorting its own copy of the ranges by start and sweeping over them once.
 */
#include "image/image_segments.h"

#include <algorithm>

bool findOverlap(QVector<ByteRange> ranges, quint32& at)
{
    // An empty [5, 5) inside [0, 10) would otherwise count as an overlap.
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const ByteRange& r) { return r.end <= r.start; }),
                 ranges.end());
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    quint64 reached = 0;
    for (int i = 0; i < ranges.size(); ++i) {
        // Ranges that only touch pass.
        if (i > 0 && ranges[i].start < reached) {
            at = static_cast<quint32>(ranges[i].start);
            return true;
        }
        reached = std::max(reached, ranges[i].end);
    }
    return false;
}
