#pragma once

// The segments a firmware reader (hexFile, elfFile) hands out in one walk.

#include <QByteArray>
#include <QPair>
#include <QVector>

using Segments = QVector<QPair<quint32, QByteArray>>;

// nextSegment until it answers false, the last one included (it still carries data).
template <typename Reader> Segments readSegments(Reader& reader)
{
    Segments segments;
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = reader.nextSegment(address, data);
        segments.append({address, data});
    }
    return segments;
}
