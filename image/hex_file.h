#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QVector>

// Intel HEX reader (the firmware files) and writer (data read back from a target).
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
};
