#pragma once

// The HID link to the probe: one probe handle per process, whatever object opened it.
// Every command report goes out at full length (report ID 0, request, zero padding) and one
// answer report comes back; the HID lock keeps each write-and-read pair indivisible between
// threads.

#include <QByteArray>
#include <QString>
#include <QVector>

// An attached probe as enumeration names it.
struct HidProbeEntry
{
    QString serial;
    QString product;
};

// The probes whose strings contain product and manufacturer, in enumeration order.
QVector<HidProbeEntry> hidListProbes(const QString& product, const QString& manufacturer);
// The serial number every later open looks for (exact match); empty: the first probe found.
void hidChooseProbe(const QString& serial);
// Find the probe by its product and manufacturer strings (and the chosen serial), claim it for
// this process, open it and measure its packet size. A probe another process has claimed is
// skipped untouched.
bool hidOpenProbe(const QString& product, const QString& manufacturer);
// The last open failed only because every matching probe was claimed by another process.
bool hidProbeBusy();
// Payload bytes of one report (the report ID not counted), as measured by the last open.
quint16 hidPacketSize();
// One command report out, one answer report in; empty when there is no link or no answer.
QByteArray hidExchange(const QByteArray& request);
// One report out only; bytes written (report ID included) or -1.
int hidWriteReport(const QByteArray& request);
// One report in only, at most packet size bytes; empty on failure.
QByteArray hidReadReport();
void hidCloseProbe();
// Whether a probe handle is held (it is dropped when the probe stops answering).
bool hidProbeLinked();
// Whether the probe stopped answering since it was last opened (unplugged, hung): a closed
// probe was not lost.
bool hidProbeLost();

// The size search of platforms where an over-long report write fails: 1024, 512 ... 8 zero bytes
// until one is taken, then the answer is read and dropped. Answers 4 when every write fails.
// Linux never uses it (hidraw splits an over-long write instead of failing it).
quint16 hidMeasureByOversizeWrites();

// ---- pure parts, tested without a probe ------------------------------------------------------

// Both strings contain the wanted texts (case-sensitive).
bool hidIdentityMatches(const QString& productString, const QString& manufacturerString, const QString& product,
                        const QString& manufacturer);
// The out report: report ID 0, the request cut or zero-padded to packetSize bytes.
QByteArray hidFrameReport(const QByteArray& request, quint16 packetSize);
// The largest output report payload a HID report descriptor declares, in bytes (report ID not
// counted), or 0 when it declares none or cannot be parsed.
quint16 hidOutputReportSize(const QByteArray& descriptor);
