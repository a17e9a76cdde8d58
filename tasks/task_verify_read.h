#pragma once

// The verify task (one image segment per turn) and the read-to-file task (one turn). Flash
// reads go through the loader when its image has FlashRead; RAM and the rest over the bus.

#include <QByteArray>
#include <optional>

#include "tasks/task_flow.h"

class VerifyFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    quint32 address = 0;  // the current segment
    quint32 size = 0;
    QByteArray segmentData;
    QByteArray readBackData;     // read from the target in the current turn
    bool moreSegments = false;   // the image reader has more segments after the current one
    bool loaderReady = false;    // the loader is placed and initialised
    bool loaderTookRam = false;  // the loader was written to the target's RAM in this run
    bool uartStarted = false;    // the UART boot loader was synchronised in this run
    bool resultOk = true;        // no mismatch yet
    quint16 crcRegister = 0;     // unfinished CRC-16 register of the data read back

    // Where the chip differs from the file: the differing byte at the lowest address, and how
    // many differ in all.
    struct Difference
    {
        quint32 address = 0;
        quint8 fileByte = 0;
        std::optional<quint8> chipByte;  // none: the chip gave nothing there
    };
    std::optional<Difference> firstDifference;
    qint64 differingBytes = 0;

    bool fetchSegment();
    bool abandon(const QString& text);
    // The UART read of the turn's range into the read-back data; false ends the run.
    bool readOverUart();
    void noteDifference();
    QString differenceText() const;
};

class ReadFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;
};

// The loader reads flash only: placing it for a RAM range would overwrite the RAM being read.
bool readsThroughLoader(const TaskRequest& task, quint32 address);
// The read's data at the request's output in its form; false when it could not be written.
bool saveData(const TaskRequest& task, const QByteArray& data);
