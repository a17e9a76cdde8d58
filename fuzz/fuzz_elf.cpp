// The ELF reader as firmware files and loader images use it: open, loadSize, entryPoint, the
// loader's symbol lookups, then nextSegment until it answers false (and once more: the reader
// starts over). Every segment handed out must be bytes of the file.
#include <QBuffer>

#include "fuzz/fuzz_support.h"
#include "image/elf_file.h"

namespace {
struct Lookup
{
    const char* name;
    quint8 type;
};
// The symbols the loader calls and placement look up.
const Lookup kLookups[] = {
    {"FlashRead", elfFile::SymbolFunction},
    {"FlashBreak", elfFile::SymbolFunction},
    {"FlashEraseWriteEntry", elfFile::SymbolFunction},
    {"__argc", elfFile::SymbolObject},
    {"__argv", elfFile::SymbolObject},
    {"__argvbuf", elfFile::SymbolObject},
    {"theFlashParams", elfFile::SymbolObject},
    {"FlashBufferStart", elfFile::SymbolObject},
    {"FlashBufferEnd", elfFile::SymbolObject},
    {"CSTACK$$Limit", elfFile::SymbolNoType},
    {"", elfFile::SymbolNoType},
};
constexpr int kMaxSegments = 1 << 16;  // phnum is 16 bits
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    elfFile elf;
    if (!elf.open(&buffer))
        return 0;
    (void)elf.loadSize();
    (void)elf.entryPoint();
    for (const Lookup& lookup : kLookups)
        (void)elf.findSymbol(QString::fromLatin1(lookup.name), lookup.type);

    for (int pass = 0; pass < 2; ++pass) {
        int segments = 0;
        bool more = true;
        while (more) {
            quint32 address = 0;
            QByteArray data;
            more = elf.nextSegment(address, data);
            FUZZ_CHECK(quint64(data.size()) <= size);
            FUZZ_CHECK(++segments <= kMaxSegments);
        }
    }
    elf.close();
    return 0;
}
