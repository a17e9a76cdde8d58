#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "image/image_texts.h"

// A firmware file as the tasks read it, whatever its format: open, checkImage, then nextSegment
// until it answers false (the last segment comes with false), then close.
class FirmwareReader
{
public:
    virtual ~FirmwareReader() = default;

    virtual bool open(QIODevice* device) = 0;
    // After an open that failed: the user's text naming the fault of the file, or empty when the
    // file could not be read at all.
    virtual QString openFault() const { return {}; }
    virtual void close() = 0;
    // After open: the image's data size, and the user's text when the file cannot be loaded (it
    // brings no data, or data for one place twice); empty when it can.
    virtual QString checkImage(quint32& size) = 0;
    // The debug lines checkImage writes: the file's form, and the data size of a file it accepts.
    // An image taken over from an earlier read of the same file writes them again.
    virtual QString formLine() const = 0;
    virtual QString sizeLine(quint32 size) const = 0;
    virtual bool nextSegment(quint32& address, QByteArray& data) = 0;
};
