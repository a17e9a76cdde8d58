#pragma once

#include <QByteArray>
#include <QIODevice>

// The lines of a record text (Intel HEX, S-records), numbered from 1. A line ends at LF, CR LF
// or a lone CR; the text is read in large chunks, and a line longer than any record is cut, so
// that a binary file given by mistake costs no more memory than a chunk.
class RecordLines
{
public:
    explicit RecordLines(QIODevice& input) : device(input) {}

    // False at the end of the text; a last line without a line end still comes.
    bool next(QByteArray& line);
    int number() const { return lineNumber; }

private:
    bool available();

    QIODevice& device;
    QByteArray buffer;
    int position = 0;
    int lineNumber = 0;
};

// The record a line holds without the spaces and tabs around it: [text, end); empty for a blank
// line.
void trimRecord(const QByteArray& line, const char*& text, const char*& end);
