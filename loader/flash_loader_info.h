#pragma once

#include <QString>
#include <QtGlobal>

// One parsed loader description (a ".flash" file).
struct FlashLoaderInfo
{
    static constexpr int kMaxBlockGroups = 10;
    struct BlockGroup
    {
        quint32 count = 0;
        quint32 size = 0;
    };

    quint32 page = 0;
    BlockGroup blocks[kMaxBlockGroups];
    quint32 groupCount = 0;
    quint32 totalBlocks = 0;
    quint32 flash_base = 0;
    quint32 totalSize = 0;
    QString name;
    QString args_doc;
    QString exe;
    QString js;
    bool uart = false;
    QString uart_exe;
    quint32 uart_baud = 9600;
};
