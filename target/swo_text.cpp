/*
 * Works out the SWO clock divider and turns trace bytes into text.
 */
#include "target/swo.h"

#include <QTextCodec>

namespace swo {

bool clockFor(quint32 wantedRate, quint32 cpuClock, Clock& clock)
{
    if (wantedRate == 0 || cpuClock < wantedRate)
        return false;
    // Rounds down, so the real rate is never below the wanted one: 72 MHz at 5 Mbaud gives 14,
    // hence 5142857.
    clock.prescaler = cpuClock / wantedRate;
    clock.probeRate = cpuClock / clock.prescaler;
    return true;
}

TextDecoder::TextDecoder() { reset(); }

void TextDecoder::reset() { decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder()); }

QString TextDecoder::feed(const QByteArray& traceBytes)
{
    QByteArray written;
    written.reserve(traceBytes.size());
    for (char byte : traceBytes) {
        if (byte != kItmPort0ByteHeader)
            written.append(byte);
    }
    return decoder->toUnicode(written);
}

}  // namespace swo
