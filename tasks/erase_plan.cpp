#include "tasks/erase_plan.h"

#include "loader/block_map.h"

std::optional<BlockRange> blocksCovering(const FlashLoaderInfo& loader, quint32 address, quint32 size)
{
    const quint64 last = quint64(address) + size - 1;
    if (size == 0 || last > 0xFFFFFFFFu)
        return std::nullopt;
    const BlockRange blocks{blockIndexOf(loader, address), blockIndexOf(loader, static_cast<quint32>(last))};
    if (blocks.first >= loader.totalBlocks || blocks.last >= loader.totalBlocks)
        return std::nullopt;
    return blocks;
}

EraseTracker::Decision EraseTracker::decide(quint32 rangeFirst, quint32 rangeLast)
{
    Decision decision;
    if (rangeFirst == previousFirst && rangeLast == previousLast)
        return decision;
    decision.kind = Decision::AlreadyErased;
    // An inverted range counts as nothing to erase; the loop below would wrap round through the
    // 32-bit numbers.
    if (rangeLast < rangeFirst)
        return decision;

    bool found = false;
    for (quint32 block = rangeFirst;; ++block) {
        if (!erased.contains(block)) {
            if (!found)
                decision.first = block;
            decision.last = block;
            found = true;
        }
        // Ends on equality, since block <= rangeLast could never turn false for 0xFFFFFFFF.
        if (block == rangeLast)
            break;
    }
    if (!found)
        return decision;

    decision.kind = Decision::Erase;
    // Range 2..6 with 2 and 3 erased gives F=4, L=6 and 4 - 2 = 2 skipped.
    decision.skipped = (rangeLast - rangeFirst) - (decision.last - decision.first);
    previousFirst = rangeFirst;
    previousLast = rangeLast;
    return decision;
}

void EraseTracker::markErased(quint32 first, quint32 last)
{
    for (quint32 block = first;; ++block) {
        erased.insert(block);
        if (block == last)
            break;
    }
}

void EraseTracker::clear()
{
    previousFirst = kNone;
    previousLast = kNone;
    erased.clear();
}

QString EraseTracker::Decision::logLine(quint32 rangeFirst, quint32 rangeLast) const
{
    switch (kind) {
    case SameRange: return {};
    case AlreadyErased: return QStringLiteral("All blocks from %1 to %2 already erased").arg(rangeFirst).arg(rangeLast);
    case Erase:
        return QStringLiteral("Erase from %1 to %2 (skipped %3 already erased blocks)")
            .arg(first)
            .arg(last)
            .arg(skipped);
    }
    return {};
}
