#pragma once

#include <QByteArray>
#include <QString>

// One line of the command line's output, kept apart from how it is written: as the tagged text
// people read ("PROGRESS: 40% …", "OK: …") or, for scripts, as one JSON object
// {"kind": …, "percent": N, "text": …, "serial": …}.
struct OutputLine
{
    QString kind;      // "progress", "info", "message", "ok" or "error"
    int percent = -1;  // progress lines only
    QString text;      // the line without its tag
    QString serial;    // the probe's, in a run on several probes; empty otherwise
};

namespace outputkind {
const QString kProgress = QStringLiteral("progress");
const QString kInfo = QStringLiteral("info");
const QString kMessage = QStringLiteral("message");
const QString kOk = QStringLiteral("ok");
const QString kError = QStringLiteral("error");
}  // namespace outputkind

// A tagged text line split into its kind and text. A line without one of the five tags (a
// listing's line, say) is an "info" line with the whole line as its text.
OutputLine parseOutputLine(const QString& line);
// The tagged text: with a serial, "[A] PROGRESS: …", "[A] INFO: …", "[A] MESSAGE: …" but
// "OK: [A] …" and "ERROR: [A] …", so that the result lines still start with their verdict.
QString outputLineText(const OutputLine& line);
// The JSON object, compact, on one line (no line end).
QByteArray outputLineJson(const OutputLine& line);
// Reads a JSON object written by outputLineJson; false when it is not one.
bool outputLineFromJson(const QByteArray& json, OutputLine& line);
// Whether the text form goes to standard output (progress, info, ok) rather than standard error.
bool outputLineToOutputStream(const OutputLine& line);
