#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

// The readers log every refusal through qDebug; at a million inputs a second that is noise.
inline void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// A property the reader promises that this input broke: stop like a crash so libFuzzer keeps it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);                               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// A record file reader's walk (nextSegment until false): a refused file hands out nothing; an
// accepted one hands out segments ascending, never empty and never touching (or none at all).
// Answers the bytes handed out.
template <typename Reader> quint64 walkSegments(Reader& reader, bool accepted)
{
    quint64 handedOut = 0;
    quint64 previousEnd = 0;
    bool first = true;
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = reader.nextSegment(address, data);
        if (!accepted) {
            FUZZ_CHECK(!more && data.isEmpty());
            break;
        }
        if (first && !more && data.isEmpty())
            break;
        FUZZ_CHECK(!data.isEmpty());
        FUZZ_CHECK(first || address > previousEnd);
        first = false;
        previousEnd = quint64(address) + quint64(data.size());
        handedOut += quint64(data.size());
    }
    return handedOut;
}
