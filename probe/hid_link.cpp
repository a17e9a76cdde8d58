#include "probe/hid_link.h"

#include <hidapi/hidapi.h>

#include <QVector>
#include <algorithm>

QString hidText(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

bool hidIdentityMatches(const QString& productString, const QString& manufacturerString, const QString& product,
                        const QString& manufacturer)
{
    return productString.contains(product, Qt::CaseSensitive) &&
           manufacturerString.contains(manufacturer, Qt::CaseSensitive);
}

QByteArray hidFrameReport(const QByteArray& request, quint16 packetSize)
{
    // The extra byte in front stays 0 as the report ID: a 64-byte packet makes a 65-byte report
    // with the request from index 1 on. A longer request is cut without notice, so callers must
    // keep to the packet size.
    QByteArray report(packetSize + 1, '\0');
    const int length = qMin(request.size(), static_cast<int>(packetSize));
    std::copy(request.constBegin(), request.constBegin() + length, report.begin() + 1);
    return report;
}

quint16 hidOutputReportSize(const QByteArray& descriptor)
{
    // Short items: prefix byte = tag (7:4), type (3:2: 0 main, 1 global, 2 local), size code (1:0).
    constexpr quint8 kLongItem = 0xFE;
    constexpr quint8 kOutputItem = 0x90;
    constexpr quint8 kReportSizeItem = 0x74;
    constexpr quint8 kReportIdItem = 0x84;
    constexpr quint8 kReportCountItem = 0x94;
    constexpr quint8 kPushItem = 0xA4;
    constexpr quint8 kPopItem = 0xB4;
    struct Globals
    {
        quint32 reportSize = 0;
        quint32 reportCount = 0;
        quint32 reportId = 0;
    };
    Globals globals;
    QVector<Globals> stack;
    // Output items add up per report ID, because each ID is a report of its own. IDs are masked to
    // one byte, so 256 entries cover every index.
    QVector<quint64> bitsPerId(256, 0);
    const int length = descriptor.size();
    const auto byteAt = [&descriptor](int i) { return static_cast<quint8>(descriptor.at(i)); };
    for (int i = 0; i < length;) {
        const quint8 prefix = byteAt(i);
        if (prefix == kLongItem) {
            if (i + 1 >= length)
                return 0;
            // A long item has a prefix, a size byte and a tag byte before its data, hence 3 plus
            // the size.
            i += 3 + byteAt(i + 1);
            continue;
        }
        // Size code 3 stands for 4 data bytes; codes 0 to 2 are the byte count itself.
        const int dataSize = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (i + 1 + dataSize > length)
            return 0;
        quint32 value = 0;
        for (int k = 0; k < dataSize; ++k)
            value |= static_cast<quint32>(byteAt(i + 1 + k)) << (8 * k);
        // The mask removes the size code, so 0x95 and 0x96 both count as a report count item.
        switch (prefix & 0xFC) {
        case kReportSizeItem: globals.reportSize = value; break;
        case kReportCountItem: globals.reportCount = value; break;
        case kReportIdItem: globals.reportId = value & 0xFF; break;
        case kPushItem: stack.append(globals); break;
        case kPopItem:
            if (stack.isEmpty())
                return 0;
            globals = stack.takeLast();
            break;
        case kOutputItem:
            // Size 8 and count 64 add 512 bits, which end as 64 bytes. The 64-bit product cannot
            // overflow from two 32-bit factors.
            bitsPerId[globals.reportId] += static_cast<quint64>(globals.reportSize) * globals.reportCount;
            break;
        default: break;
        }
        i += 1 + dataSize;
    }
    const quint64 largestBits = *std::max_element(bitsPerId.constBegin(), bitsPerId.constEnd());
    const quint64 bytes = (largestBits + 7) / 8;
    return bytes > 0xFFFF ? 0 : static_cast<quint16>(bytes);
}

QVector<HidProbeEntry> hidListProbes(const QString& product, const QString& manufacturer)
{
    QVector<HidProbeEntry> probes;
    // Zero for vendor and product lists every HID device. The list is null when there is none,
    // which skips the loop. The strings are copied into the entries before the list is freed.
    hid_device_info* devices = hid_enumerate(0, 0);
    for (const hid_device_info* d = devices; d != nullptr; d = d->next) {
        if (hidIdentityMatches(hidText(d->product_string), hidText(d->manufacturer_string), product, manufacturer))
            probes.append({hidText(d->serial_number), hidText(d->product_string)});
    }
    hid_free_enumeration(devices);
    return probes;
}
