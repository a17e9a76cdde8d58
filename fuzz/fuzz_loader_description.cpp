// The loader description reader as the catalogue uses it: parse a ".flash" text, judge it, and
// walk its first block addresses. Paths must stay inside the loader directory.
#include <QBuffer>

#include "fuzz/fuzz_support.h"
#include "loader/flash_loader_info.h"

namespace {
const QString kLoaderDir = QStringLiteral("/nonexistent/loaders");
constexpr quint32 kWalkedBlocks = 64;

bool insideLoaderDir(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QString name = path.mid(kLoaderDir.size() + 1);
    return path.startsWith(kLoaderDir + QLatin1Char('/')) && !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}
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
    if (!buffer.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const FlashLoaderInfo info = parseFlashLoaderDescription(buffer, kLoaderDir, QStringLiteral("Fuzz"));
    FUZZ_CHECK(info.groupCount <= quint32(FlashLoaderInfo::kMaxBlockGroups));
    FUZZ_CHECK(insideLoaderDir(info.exe));
    FUZZ_CHECK(insideLoaderDir(info.uart_exe));
    FUZZ_CHECK(insideLoaderDir(info.js));
    (void)flashLoaderRefusal(info);

    const quint32 walked = qMin(info.totalBlocks, kWalkedBlocks);
    for (quint32 index = 0; index < walked; ++index)
        (void)info.blockStart(index);
    return 0;
}
