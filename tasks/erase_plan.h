#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "loader/flash_loader_info.h"

// The blocks an erase of a range of main flash covers, first..last.
struct BlockRange
{
    quint32 first = 0;
    quint32 last = 0;
};

// Every block that holds a byte of [address, address + size); nothing when the range is empty
// or a byte of it lies outside the described blocks.
std::optional<BlockRange> blocksCovering(const FlashLoaderInfo& loader, quint32 address, quint32 size);

// Which blocks a flash segment of the program task still has to erase. The tracker lives for
// one program run: blocks erased by an earlier segment are not erased again, so segments that
// share a block do not wipe each other's data.
class EraseTracker
{
public:
    struct Decision
    {
        enum Kind { SameRange, AlreadyErased, Erase };
        Kind kind = SameRange;
        quint32 first = 0;    // F: lowest block still to erase
        quint32 last = 0;     // L: highest block still to erase
        quint32 skipped = 0;  // blocks of the segment's range left out of F..L

        QString logLine(quint32 rangeFirst, quint32 rangeLast) const;
    };

    // The decision for a segment covering blocks rangeFirst..rangeLast. An Erase decision
    // becomes the previous range; call markErased once the loader has erased F..L.
    Decision decide(quint32 rangeFirst, quint32 rangeLast);
    void markErased(quint32 first, quint32 last);
    void clear();

private:
    static constexpr quint32 kNone = 0xFFFFFFFF;
    quint32 previousFirst = kNone;
    quint32 previousLast = kNone;
    QSet<quint32> erased;
};
