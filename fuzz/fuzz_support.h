#pragma once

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
