#include "image/record_file.h"

// Binary, not text mode: text mode would drop every CR and join the lines of a CR-only file.
bool RecordFile::open(QIODevice* newDevice)
{
    forget();
    device = newDevice;
    return device && device->open(QIODevice::ReadOnly);
}

void RecordFile::close()
{
    if (device)
        device->close();
    forget();
}

void RecordFile::forget()
{
    segments.clear();
    cursor = -1;
    built = false;
    overlap = false;
    overlapAt = 0;
    forgetFile();
}

void RecordFile::ensureBuilt()
{
    if (built)
        return;
    built = true;
    cursor = 0;
    segments.clear();
    if (device && device->isOpen() && device->seek(0))
        buildSegments();
}

bool RecordFile::nextSegment(quint32& address, QByteArray& data)
{
    ensureBuilt();
    data.clear();
    if (cursor < 0 || cursor >= segments.size())
        return false;
    address = segments[cursor].address;
    data = segments[cursor].data;
    ++cursor;
    return cursor < segments.size();
}
