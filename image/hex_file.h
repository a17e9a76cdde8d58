#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QVector>

// Intel HEX reader (the firmware files) and writer (data read back from a target).
//
// Reader: open, dataSize (checksum-and-size pass), checkOverlap (builds the segments), then
// nextSegment until it answers false (the last segment comes with false), then close.
// Segments are ascending, disjoint and never touching: records that touch are joined, a gap of
// any size (even one byte) starts a new segment, and overlapping data refuse the whole file.
class hexFile : public QObject
{
    Q_OBJECT
public:
    explicit hexFile(QObject* parent = nullptr);

    // Reader.
    bool open(QIODevice* device);
    void close();
    quint32 dataSize();
    bool checkOverlap();
    quint32 overlapAddress() const;
    bool nextSegment(quint32& address, QByteArray& data);

    // Writer.
    void setOutputDevice(QIODevice* device);
    bool writeHex(quint32 address, const QByteArray& data);

private:
    struct Segment
    {
        quint32 address = 0;
        QByteArray data;
    };

    void forget();
    void build();

    QIODevice* device = nullptr;
    QIODevice* output = nullptr;
    QVector<Segment> segments;
    int cursor = -1;
    bool built = false;
    bool overlap = false;
    quint32 overlapAt = 0;
};
