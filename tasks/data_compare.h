#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the bytes read back from a chip differ from the file's: how many differ, and the first of
// them. A byte the chip did not give (a read cut short) differs; bytes read beyond the file's
// are not looked at.
struct DataDifference
{
    qint64 count = 0;
    int first = -1;  // offset of the first differing byte; -1 when none differs
};

DataDifference compareData(const QByteArray& expected, const QByteArray& actual);
