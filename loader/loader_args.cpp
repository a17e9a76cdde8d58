#include "loader/loader_args.h"

namespace {
quint32 roundUp4(quint32 n) { return (n + 3u) & ~3u; }
}  // namespace

QStringList splitLoaderArguments(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

LoaderArgsLayout planLoaderArgs(const QStringList& parts, quint32 argvbufAddress)
{
    LoaderArgsLayout layout;
    if (parts.size() > LoaderArgsLayout::kArgvEntries) {
        layout.fits = false;
        return layout;
    }
    quint32 used = 0;
    for (const QString& part : parts) {
        QByteArray bytes = part.toUtf8();
        bytes.append('\0');
        // The buffer is a multiple of 4 bytes, so the zero padding of a string that fits stays inside.
        if (used + static_cast<quint32>(bytes.size()) > LoaderArgsLayout::kArgvBufBytes) {
            layout.fits = false;
            return layout;
        }
        layout.pointers.append(argvbufAddress + used);
        layout.strings.append(bytes);
        used += roundUp4(static_cast<quint32>(bytes.size()));
    }
    return layout;
}
