#pragma once

// SWO capture: the trace-unit set-up values, the clock arithmetic and the byte-to-text rule.

#include <QByteArray>
#include <QString>
#include <QTextDecoder>
#include <QtGlobal>
#include <memory>

namespace swo {

// Trace-unit registers written by the SWO set-up (after DEMCR.TRCENA), in their order.
constexpr quint32 kTpiuSppr = 0xE00400F0;
constexpr quint32 kTpiuSpprAsyncNrz = 2;
constexpr quint32 kTpiuAcpr = 0xE0040010;
constexpr quint32 kItmLar = 0xE0000FB0;
constexpr quint32 kCoreSightUnlock = 0xC5ACCE55;
constexpr quint32 kItmTcr = 0xE0000E80;
constexpr quint32 kItmTcrValue = 0x007F0015;  // ITMENA, SYNCENA, bit 4, trace bus ID 0x7F
constexpr quint32 kItmTpr = 0xE0000E40;
constexpr quint32 kItmTprAllUnprivileged = 0xFFFFFFFF;
constexpr quint32 kItmTer = 0xE0000E00;
constexpr quint32 kItmTerPort0 = 1;
constexpr quint32 kDwtCtrl = 0xE0001000;
constexpr quint32 kDwtCtrlValue = 0x400003FE;
constexpr quint32 kTpiuFfcr = 0xE0040304;
constexpr quint32 kTpiuFfcrValue = 0x00000100;

// Probe settings: trace data through DAP_SWO_Data, UART (NRZ) mode, capture on.
constexpr quint8 kTransportDataCommand = 1;
constexpr quint8 kModeUart = 1;
constexpr quint8 kControlStart = 1;

// The ITM header of a one-byte packet on stimulus port 0.
constexpr char kItmPort0ByteHeader = 0x01;

struct Clock
{
    quint32 prescaler = 0;
    quint32 probeRate = 0;  // the rate the pin really runs at: cpu / prescaler
};

// The prescaler for a wanted rate; false when none exists (rate 0 or a CPU slower than it).
bool clockFor(quint32 wantedRate, quint32 cpuClock, Clock& clock);

// Turns trace bytes into text. The target writes bytes, and texts are written as UTF-8
// by target programs as by this host, so the stream is decoded as UTF-8; a character split
// between two polls is completed by the next one, and bytes that are no UTF-8 become U+FFFD.
class TextDecoder
{
public:
    TextDecoder();
    void reset();
    QString feed(const QByteArray& traceBytes);

private:
    std::unique_ptr<QTextDecoder> decoder;
};

}  // namespace swo
