#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Layout of the argument block a loader's init reads:
//   __argc     number of arguments n
//   __argv     words 0..n-1: target address of argument i inside __argvbuf
//   __argvbuf  the strings one after the other, UTF-8 with a closing zero byte, each on a
//              4-byte boundary (gaps filled with zero bytes)
struct LoaderArgsLayout
{
    static constexpr int kArgvEntries = 5;
    static constexpr int kArgvBufBytes = 64;

    bool fits = true;
    QVector<QByteArray> strings;  // each with its zero byte
    QVector<quint32> pointers;    // target address of each string
};

QStringList splitLoaderArguments(const QString& arguments);
LoaderArgsLayout planLoaderArgs(const QStringList& parts, quint32 argvbufAddress);
