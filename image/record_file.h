#pragma once

#include <QByteArray>
#include <QIODevice>

#include "image/firmware_reader.h"
#include "image/image_segments.h"

// What the readers of record files (Intel HEX, S-records) share: the device, the segments built
// from its data records (ascending, disjoint and never touching, or none for a refused file),
// and handing them out: nextSegment answers false with the last one, and false with no data
// after it until the file is opened again.
class RecordFile : public FirmwareReader
{
public:
    bool open(QIODevice* device) override;
    void close() override;
    bool nextSegment(quint32& address, QByteArray& data) override;

protected:
    // The segments, built on first use: buildSegments fills them from the open device.
    void ensureBuilt();
    virtual void buildSegments() = 0;
    // What the reader keeps of the last file beyond the segments, dropped at open and close.
    virtual void forgetFile() = 0;

    QIODevice* device = nullptr;
    ImageSegments segments;
    bool overlap = false;  // the build found data for one place twice; the segments are empty
    quint32 overlapAt = 0;

private:
    void forget();

    int cursor = -1;
    bool built = false;
};
