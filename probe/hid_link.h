#pragma once

// Probe enumeration, and the pure parts of the HID link
// (report framing, identity match, report descriptor size). The link itself: probe/dap_link.h.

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

// ---- pure parts, tested without a probe ------------------------------------------------------

// A string of the HID device information as text; empty for none.
QString hidText(const wchar_t* text);

// Both strings contain the wanted texts (case-sensitive).
bool hidIdentityMatches(const QString& productString, const QString& manufacturerString, const QString& product,
                        const QString& manufacturer);
// The out report: report ID 0, the request cut or zero-padded to packetSize bytes.
QByteArray hidFrameReport(const QByteArray& request, quint16 packetSize);
// The largest output report payload a HID report descriptor declares, in bytes (report ID not
// counted), or 0 when it declares none or cannot be parsed.
quint16 hidOutputReportSize(const QByteArray& descriptor);
