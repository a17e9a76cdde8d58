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
        const int skipped = lineNumber == 1 && line.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
        text = line.constData() + skipped;
        end = line.constData() + line.size();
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
