/*
 * Puts out the command line's text in one of two forms, chosen by a process-wide flag: plain text
 * on two streams, or JSON objects on standard output. With JSON on, a line given as text is parsed
 * first, so both kinds of line end in the same writer. Raw bytes pass by both the text streams and
 * the flag.
 */
#include "app/console_streams.h"

#include <cstdio>

#include "app/output_lines.h"

namespace {

bool jsonLines = false;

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
    if (jsonLines) {
        writeOutputLine(parseOutputLine(text));
        return;
    }
    stream << text << '\n';
    stream.flush();
}

void writeOutputLine(const OutputLine& line)
{
    if (jsonLines) {
        outputStream() << QString::fromUtf8(outputLineJson(line)) << '\n';
        outputStream().flush();
        return;
    }
    QTextStream& stream = outputLineToOutputStream(line) ? outputStream() : errorStream();
    stream << outputLineText(line) << '\n';
    stream.flush();
}

bool writeRaw(const QByteArray& bytes)
{
    // The stream has a buffer of its own above stdout; text left there would come out after these
    // bytes.
    outputStream().flush();
    const size_t size = static_cast<size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stdout) == size;
    // The flush stands first in the condition so that it runs even after a short write.
    return std::fflush(stdout) == 0 && written;
}

void writeConsoleText(QTextStream& stream, const QString& text)
{
    if (!jsonLines) {
        stream << text;
        stream.flush();
        return;
    }
    static QString started[2];  // standard output's, standard error's
    QString& pending = started[&stream == &outputStream() ? 0 : 1];
    pending += text;
    // One call may complete several lines or none: "ab\ncd" writes "ab" and keeps "cd" for the
    // next call.
    for (int end = pending.indexOf(QLatin1Char('\n')); end >= 0; end = pending.indexOf(QLatin1Char('\n'))) {
        writeOutputLine({outputkind::kInfo, -1, pending.left(end), QString()});
        pending.remove(0, end + 1);
    }
}

void setJsonLines(bool on) { jsonLines = on; }
