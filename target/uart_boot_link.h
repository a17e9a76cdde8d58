#pragma once

// The link to the target's UART boot loader through the probe's UART bridge: synchronise,
// change the baud rate, read and write memory, run from an address. Each operation switches
// the bridge on at its start and off at its end. Used from the UART tasks on the worker thread
// only.

#include <QByteArray>
#include <QtGlobal>

#include "target/task_report.h"

class DapLink;

class UartBootLink
{
public:
    UartBootLink(DapLink& probeLink, TaskReport taskReport);

    bool sync(quint32 baud);
    bool setSpeed(quint32 baud);
    // The bytes read; shorter than length when a piece was not confirmed.
    QByteArray readMemory(quint32 address, quint32 length);
    bool writeMemory(quint32 address, const QByteArray& bytes);
    bool run(quint32 address);

private:
    static constexpr quint32 kBootLoaderBaud = 9600;

    DapLink& link;
    TaskReport report;
    // The rate the bridge and the boot loader use now: set by a sync, changed by a confirmed
    // speed change only.
    quint32 linkBaud = kBootLoaderBaud;

    // False when the probe did not switch its bridge: an operation without it cannot work. The
    // switch off at an operation's end is not checked: its outcome is known by then, and the
    // next operation switches the bridge again.
    bool bridge(bool on);
    bool waitForAnswer();
    QByteArray memoryCommand(const QByteArray& request);
    QByteArray shortCommand(const QByteArray& request, unsigned long answerMs);
};
