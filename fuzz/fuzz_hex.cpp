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

    quint64 held = 0;
    quint64 previousEnd = 0;
    bool first = true;
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = hex.nextSegment(address, data);
        if (!disjoint) {
            FUZZ_CHECK(!more && data.isEmpty());
            break;
        }
        if (data.isEmpty() && !more)
            break;
        FUZZ_CHECK(first || address > previousEnd);
        first = false;
        previousEnd = quint64(address) + quint64(data.size());
        held += quint64(data.size());
    }
    if (total != 0 && disjoint)
        FUZZ_CHECK(held == total);
    hex.close();
    return 0;
}
