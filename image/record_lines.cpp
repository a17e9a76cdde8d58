#include "image/record_lines.h"

#include <algorithm>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
// Far longer than any record (521 characters of HEX, 515 of an S-record) with some spaces around
// it; a longer line is no record, and what it holds beyond this is not kept.
constexpr int kMaxLineLength = 1024;

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// Spaces and tabs around a record are allowed (line ends never reach here).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

bool RecordLines::nextRecord(const char*& text, const char*& end)
{
    while (nextLine()) {
        text = lineBegin;
        end = lineEnd;
        if (lineNumber == 1 && end - text >= kByteOrderMark.size() &&
            std::equal(kByteOrderMark.begin(), kByteOrderMark.end(), text))
            text += kByteOrderMark.size();
        while (text != end && isBlank(*text))
            ++text;
        while (end != text && isBlank(end[-1]))
            --end;
        if (text != end) {
            recordSeen = true;
            return true;
        }
    }
    return false;
}

// A line that lies whole in the chunk, its end included, is read where it lies; one that runs
// into the next chunk is put together in `line`.
bool RecordLines::nextLine()
{
    line.clear();
    if (!available())
        return false;
    ++lineNumber;
    while (available()) {
        const char* const begin = buffer.constData() + position;
        const char* const end = buffer.constData() + buffer.size();
        const char* stop = begin;
        while (stop != end && *stop != '\n' && *stop != '\r')
            ++stop;
        const bool endsHere = stop != end && (*stop == '\n' || stop + 1 != end);
        if (endsHere && line.isEmpty()) {
            lineBegin = begin;
            lineEnd = begin + std::min<qint64>(stop - begin, kMaxLineLength + 1);
            position += static_cast<int>(stop - begin) + 1;
            if (*stop == '\r' && stop[1] == '\n')
                ++position;
            return true;
        }
        const int room = kMaxLineLength + 1 - line.size();
        line.append(begin, static_cast<int>(std::min<qint64>(stop - begin, std::max(room, 0))));
        position += static_cast<int>(stop - begin);
        if (stop == end)
            continue;
        ++position;
        if (*stop == '\r' && available() && buffer[position] == '\n')
            ++position;
        break;
    }
    lineBegin = line.constData();
    lineEnd = line.constData() + line.size();
    return true;
}

bool RecordLines::available()
{
    if (position < buffer.size())
        return true;
    buffer = device.read(kReadChunk);
    position = 0;
    return !buffer.isEmpty();
}
