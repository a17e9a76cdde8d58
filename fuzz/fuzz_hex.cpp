// The HEX reader as the firmware loading uses it: open, dataSize, checkOverlap, then nextSegment
// until it answers false. Segments must come ascending, disjoint and not touching, and for a
// file that passes the checks they must hold exactly dataSize bytes.
#include <QBuffer>

#include "fuzz/fuzz_support.h"
#include "image/hex_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    hexFile hex;
    if (!hex.open(&buffer))
        return 0;
    const quint32 total = hex.dataSize();
    const bool disjoint = hex.checkOverlap();

    const quint64 held = walkSegments(hex, disjoint);
    if (total != 0 && disjoint)
        FUZZ_CHECK(held == total);
    hex.close();
    return 0;
}
