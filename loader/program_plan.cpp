#include "loader/program_plan.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr quint64 kAddressSpace = quint64(1) << 32;
constexpr char kErased = '\xFF';

// Rounding is done in 64 bits so that an end near the top of the address space does not wrap to 0;
// `unit` must not be 0.
quint64 alignDown(quint64 n, quint32 unit) { return n / unit * unit; }
quint64 alignUp(quint64 n, quint32 unit) { return (n + unit - 1) / unit * unit; }

ByteRange rangeOf(const ImageSegment& segment) { return {segment.address, segment.end()}; }

QVector<ByteRange> writableAreas(const FlashLoaderInfo& loader, bool infoBlock)
{
    if (!infoBlock)
        return {{loader.flash_base, quint64(loader.flash_base) + loader.totalSize}};
    QVector<ByteRange> areas;
    for (quint32 k = 0; k < loader.info.count; ++k) {
        const quint64 start = loader.flash_base + quint64(k) * loader.info.stride;
        areas.append({start, start + loader.info.size});
    }
    return areas;
}

bool fitsOneOf(const QVector<ByteRange>& areas, const ByteRange& range)
{
    return std::any_of(areas.begin(), areas.end(), [&](const ByteRange& area) { return area.contains(range); });
}

// Flash segments (indices) into steps of whole units; segments sharing a unit share a step.
QVector<ProgramStep> flashSteps(const ImageSegments& image, QVector<int> indices, quint32 unit)
{
    std::sort(indices.begin(), indices.end(), [&](int a, int b) { return image[a].address < image[b].address; });
    QVector<ProgramStep> steps;
    quint64 stepEnd = 0;
    for (int index : indices) {
        const quint64 start = alignDown(image[index].address, unit);
        const quint64 end = alignUp(image[index].end(), unit);
        // With 8-byte units, 0x100..0x105 makes a step up to 0x108; a segment from 0x106 rounds
        // down to 0x100 and joins it, one from 0x108 starts a new step.
        if (steps.isEmpty() || start >= stepEnd) {
            steps.append({true, static_cast<quint32>(start), 0, {}});
            stepEnd = start;
        }
        // A segment lying inside an earlier, longer one must not shorten the step.
        stepEnd = std::max(stepEnd, end);
        steps.last().size = static_cast<quint32>(stepEnd - steps.last().address);
        steps.last().segments.append(index);
    }
    return steps;
}
}  // namespace

ProgramPlan planProgram(const FlashLoaderInfo& loader, bool infoBlock, const ImageSegments& image)
{
    ProgramPlan plan;
    const ByteRange flash{loader.flash_base, quint64(loader.flash_base) + loader.totalSize};
    const QVector<ByteRange> areas = writableAreas(loader, infoBlock);
    QVector<int> flashSegments;
    QVector<int> ramSegments;
    for (int i = 0; i < image.size(); ++i) {
        const ByteRange range = rangeOf(image[i]);
        if (range.start == range.end)
            continue;
        const bool wraps = range.end > kAddressSpace;
        const bool inFlash = flash.meets(range);
        if (wraps || (inFlash && !fitsOneOf(areas, range))) {
            plan.ok = false;
            plan.refused = range;
            plan.memory = wraps ? QVector<ByteRange>() : areas;
            return plan;
        }
        // Data for another chip's memory (an image linked for a flash elsewhere) must not go
        // down the RAM path to addresses with no memory.
        const QVector<ByteRange>& ram = loader.ramAreas();
        if (!inFlash && !ram.isEmpty() && !fitsOneOf(ram, range)) {
            plan.ok = false;
            plan.refused = range;
            plan.memory = {flash};
            plan.ram = ram;
            return plan;
        }
        (inFlash ? flashSegments : ramSegments).append(i);
    }

    plan.steps = flashSteps(image, flashSegments, loader.writeUnit);
    for (int index : ramSegments)
        plan.steps.append({false, image[index].address, static_cast<quint32>(image[index].data.size()), {index}});
    auto firstSegment = [](const ProgramStep& step) {
        return *std::min_element(step.segments.begin(), step.segments.end());
    };
    // The loader uses RAM (its image, buffer, stack and tables) while it works on the flash, and
    // its vector table lands at 0x20000000 on every group: RAM written before a flash step could
    // be overwritten after its own read-back. RAM steps therefore come after every flash step.
    std::stable_sort(plan.steps.begin(), plan.steps.end(), [&](const ProgramStep& a, const ProgramStep& b) {
        if (a.flash != b.flash)
            return a.flash;
        return firstSegment(a) < firstSegment(b);
    });
    return plan;
}

QByteArray stepData(const ProgramStep& step, const ImageSegments& image)
{
    const ImageSegment& first = image[step.segments.first()];
    // A segment that fills its step is shared as it is, not copied.
    if (!step.flash || (first.address == step.address && static_cast<quint32>(first.data.size()) == step.size))
        return first.data;
    QByteArray bytes(static_cast<int>(step.size), kErased);
    for (int index : step.segments) {
        const ImageSegment& segment = image[index];
        std::memcpy(bytes.data() + (segment.address - step.address), segment.data.constData(),
                    static_cast<size_t>(segment.data.size()));
    }
    return bytes;
}
