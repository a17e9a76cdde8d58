// The S-record reader as the firmware loading uses it: open, checkImage, then nextSegment until
// it answers false. Segments must come ascending, disjoint and not touching, and for a file that
// passes the check they must hold exactly the size it gave; a refused file hands out nothing.
// The same input also goes through the look at a file's content that picks its reader.
#include <QBuffer>

#include "fuzz/fuzz_support.h"
#include "image/file_format.h"
#include "image/srec_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    const FileFormat held = formatOfContent(buffer);
    FUZZ_CHECK(held == FileFormat::Hex || held == FileFormat::Srec || held == FileFormat::Elf);
    buffer.close();

    srecFile srec;
    if (!srec.open(&buffer))
        return 0;
    quint32 total = 0;
    const bool accepted = srec.checkImage(total).isEmpty();
    FUZZ_CHECK(!accepted || srec.fault() == SrecFault::None);
    FUZZ_CHECK(accepted == (total != 0));

    const quint64 handedOut = walkSegments(srec, accepted);
    if (accepted)
        FUZZ_CHECK(handedOut == total);
    srec.close();
    return 0;
}
