#pragma once

#include <QString>
#include <QTextStream>

// The two process-wide UTF-8 streams of the command line: standard output carries "PROGRESS: ",
// "INFO: " and "OK: " lines, standard error "MESSAGE: " and "ERROR: " lines. Created on first use
// and never destroyed, so they stay usable until the process ends without destructors.
QTextStream& outputStream();
QTextStream& errorStream();

struct OutputLine;

// Writes the text and a line end, then flushes. With JSON lines on, a tagged line is written as
// its JSON object on standard output instead, whichever stream was named.
void writeLine(QTextStream& stream, const QString& text);
// Writes one output line in the form chosen: its text to its stream, or its JSON object.
void writeOutputLine(const OutputLine& line);
// Bytes on standard output exactly as they are, flushed at once, after every line written before.
// Answers whether all of them went out (false once the reader of a pipe has gone).
bool writeRaw(const QByteArray& bytes);
// Text as a program on the target writes it (the debug server's semihosting): as it comes, or,
// with JSON lines on, every completed line as an "info" line (a started line waits for its end).
void writeConsoleText(QTextStream& stream, const QString& text);
// Every later line as one JSON object on standard output (--json).
void setJsonLines(bool on);
