#pragma once

#include <QString>
#include <QTextStream>

// The two process-wide UTF-8 streams of the command line: standard output carries "PROGRESS: ",
// "INFO: " and "OK: " lines, standard error "MESSAGE: " and "ERROR: " lines. Created on first use
// and never destroyed, so they stay usable until the process ends without destructors.
QTextStream& outputStream();
QTextStream& errorStream();

// Writes the text and a line end, then flushes.
void writeLine(QTextStream& stream, const QString& text);
