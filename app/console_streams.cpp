#include "app/console_streams.h"

#include <cstdio>

namespace {

QTextStream* utf8Stream(FILE* file)
{
    auto* stream = new QTextStream(file);
    stream->setCodec("UTF-8");
    return stream;
}

}  // namespace

QTextStream& outputStream()
{
    static QTextStream* stream = utf8Stream(stdout);
    return *stream;
}

QTextStream& errorStream()
{
    static QTextStream* stream = utf8Stream(stderr);
    return *stream;
}

void writeLine(QTextStream& stream, const QString& text)
{
    stream << text << '\n';
    stream.flush();
}
