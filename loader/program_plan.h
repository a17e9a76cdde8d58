#pragma once

#include <QVector>
#include <QtGlobal>

#include "image/image_segments.h"
#include "loader/flash_loader_info.h"

// How the program task places an image: which memory each segment must fit, and the steps
// (one per task turn) that write it. Pure arithmetic over the description and the segments'
// ranges, computed before anything is erased.
//
// Flash segments are written in whole write units: a step starts and ends on unit boundaries,
// the bytes of its units that no segment covers are written as erased bytes (0xFF), and
// segments that share a unit go into one step, so that no unit is programmed twice. RAM
// segments are written as they are, one step each. Segments without bytes make no step.
// Flash steps run first, then RAM steps (the loader's own RAM is free again only once the flash
// work is done); each kind in the order of its first segment in the image.
//
// Segments must not overlap (the readers refuse such files).
struct ProgramStep
{
    bool flash = false;
    quint32 address = 0;
    quint32 size = 0;
    QVector<int> segments;  // indices into the image, ascending address
};

struct ProgramPlan
{
    bool ok = true;
    // When not ok: the data that do not fit and the memory they had to fit (no areas: the
    // 32-bit address space); with `ram` the data lie outside the chip's flash and RAM, which are
    // `memory` and `ram`.
    ByteRange refused;
    QVector<ByteRange> memory;
    QVector<ByteRange> ram;
    QVector<ProgramStep> steps;
};

// A segment that reaches into the flash range must lie inside it, and inside one area of the
// information block when `infoBlock` is selected; any segment must end within the 32-bit
// address space. Segments wholly outside the flash range go to RAM, and must lie inside one of
// the description's RAM areas when it names them.
ProgramPlan planProgram(const FlashLoaderInfo& loader, bool infoBlock, const ImageSegments& image);

// The bytes a step writes: its segments' bytes, 0xFF between them (flash), or the one RAM
// segment; a segment that fills its step alone is shared, not copied.
QByteArray stepData(const ProgramStep& step, const ImageSegments& image);
