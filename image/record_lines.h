#pragma once

#include <QByteArray>
#include <QIODevice>

// The records of a record text (Intel HEX, S-records), one a line, lines numbered from 1. A line
// ends at LF, CR LF or a lone CR; blank lines are skipped, spaces and tabs around a record are
// not part of it, and a UTF-8 byte order mark before the first line (some editors write one) is
// no part of the text. The text is read in large chunks, and a line longer than any record is
// cut, so that a binary file given by mistake costs no more memory than a chunk.
class RecordLines
{
public:
    explicit RecordLines(QIODevice& input) : device(input) {}

    // The next line that is not blank, as [text, end); false at the end of the text (a last line
    // without a line end still comes).
    bool nextRecord(const char*& text, const char*& end);
    // The line the last record came from.
    int number() const { return lineNumber; }
    // A line that is not blank has come.
    bool anyRecord() const { return recordSeen; }

private:
    bool nextLine();
    bool available();

    QIODevice& device;
    QByteArray buffer;
    QByteArray line;                  // a line that runs over the end of a chunk, put together
    const char* lineBegin = nullptr;  // the last line: in the chunk or in `line`
    const char* lineEnd = nullptr;
    int position = 0;
    int lineNumber = 0;
    bool recordSeen = false;
};
