#include "probe/hid_link.h"

#include <hidapi/hidapi.h>

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <mutex>

#include "core/debug_line.h"
#include "probe/dap_commands.h"
#include "probe/probe_claim.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr quint16 kInitialPacketSize = 1024;
constexpr quint16 kLargestMeasuredSize = 1024;
constexpr quint16 kSmallestMeasuredSize = 8;
constexpr quint16 kSizeWhenEveryWriteFails = 4;
constexpr quint16 kQueryReportSize = 64;
// A probe answers within one or two USB frames; a command that has had no answer for this long
// will not get one (probe unplugged or hung), and waiting on would hang the task.
constexpr int kAnswerTimeoutMs = 2000;

struct HidLink
{
    hid_device* handle = nullptr;
    bool lost = false;
    quint16 packetSize = kInitialPacketSize;
    QString serial;        // the chosen probe; empty: any
    ProbeClaim claim;      // held from the open to the close of the handle
    bool lastOpenBusy = false;
    std::mutex lock;       // not a QMutex: ThreadSanitizer cannot see a contended QMutex hand over
};

HidLink& link()
{
    static HidLink theLink;
    return theLink;
}

// Caller holds the lock. Once the probe has failed a write or left a command unanswered it is
// out of step (a late answer would be taken for the next command's), so the handle is dropped
// and every later exchange fails at once until the probe is opened again.
void dropLinkLocked(const char* why)
{
    qWarning().noquote() << QStringLiteral("HID link lost (%1): probe handle closed").arg(QLatin1String(why));
    hid_close(link().handle);
    link().handle = nullptr;
    link().lost = true;
    link().claim.release();
}

// Caller holds the lock. Reads one report of at most `capacity` bytes within the answer bound;
// answers the bytes the report held, so that a decoder sees a short answer as short.
QByteArray readLocked(int capacity)
{
    QByteArray buffer(capacity, '\0');
    const int got = hid_read_timeout(link().handle, reinterpret_cast<unsigned char*>(buffer.data()),
                                     static_cast<size_t>(capacity), kAnswerTimeoutMs);
    if (got <= 0) {
        dropLinkLocked(got == 0 ? "no answer within the time limit" : "read failed");
        return {};
    }
    buffer.truncate(got);
    return buffer;
}

ProbeClaim::Result claimProbe(const char* path)
{
    std::lock_guard<std::mutex> locker(link().lock);
    return link().claim.claim(path);
}

void releaseProbeClaim()
{
    std::lock_guard<std::mutex> locker(link().lock);
    link().claim.release();
}

QString fromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

#ifdef __linux__
// The report descriptor of the hidraw node the device was enumerated at: through the hidraw
// ioctl, or else through sysfs.
QByteArray reportDescriptor(const char* path)
{
    QByteArray descriptor;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        int size = 0;
        if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
            hidraw_report_descriptor raw {};
            raw.size = static_cast<__u32>(size);
            if (::ioctl(fd, HIDIOCGRDESC, &raw) == 0)
                descriptor = QByteArray(reinterpret_cast<const char*>(raw.value), size);
        }
        ::close(fd);
    }
    if (descriptor.isEmpty()) {
        QFile sysfs(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor")
                        .arg(QFileInfo(QString::fromLocal8Bit(path)).fileName()));
        if (sysfs.open(QIODevice::ReadOnly))
            descriptor = sysfs.readAll();
    }
    return descriptor;
}

// Without a descriptor, ask the probe itself in a report short enough for any probe.
quint16 packetSizeFromProbe()
{
    link().packetSize = kQueryReportSize;
    const quint16 answered = dap::decodeInfoU16(hidExchange(dap::encodeInfo(dap::kInfoPacketSize)));
    return answered >= kSmallestMeasuredSize ? answered : kQueryReportSize;
}
#endif

// Hidraw does not fail a write longer than the device's output report, it splits it on the wire
// and the probe takes the pieces as commands; there the size comes from the report descriptor.
quint16 measurePacketSize(const hid_device_info* device)
{
#ifdef __linux__
    const quint16 fromDescriptor = hidOutputReportSize(reportDescriptor(device->path));
    if (fromDescriptor > 0)
        return fromDescriptor;
    debugLine(QStringLiteral("No HID report descriptor: packet size from the probe"));
    return packetSizeFromProbe();
#else
    Q_UNUSED(device);
    return hidMeasureByOversizeWrites();
#endif
}

}  // namespace

bool hidIdentityMatches(const QString& productString, const QString& manufacturerString, const QString& product,
                        const QString& manufacturer)
{
    return productString.contains(product, Qt::CaseSensitive) &&
           manufacturerString.contains(manufacturer, Qt::CaseSensitive);
}

QByteArray hidFrameReport(const QByteArray& request, quint16 packetSize)
{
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
    QVector<quint64> bitsPerId(256, 0);
    const int length = descriptor.size();
    const auto byteAt = [&descriptor](int i) { return static_cast<quint8>(descriptor.at(i)); };
    for (int i = 0; i < length;) {
        const quint8 prefix = byteAt(i);
        if (prefix == kLongItem) {
            if (i + 1 >= length)
                return 0;
            i += 3 + byteAt(i + 1);
            continue;
        }
        const int dataSize = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (i + 1 + dataSize > length)
            return 0;
        quint32 value = 0;
        for (int k = 0; k < dataSize; ++k)
            value |= static_cast<quint32>(byteAt(i + 1 + k)) << (8 * k);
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
    hid_device_info* devices = hid_enumerate(0, 0);
    for (const hid_device_info* d = devices; d != nullptr; d = d->next) {
        if (hidIdentityMatches(fromWide(d->product_string), fromWide(d->manufacturer_string), product, manufacturer))
            probes.append({fromWide(d->serial_number), fromWide(d->product_string)});
    }
    hid_free_enumeration(devices);
    return probes;
}

void hidChooseProbe(const QString& serial)
{
    std::lock_guard<std::mutex> locker(link().lock);
    link().serial = serial;
}

bool hidOpenProbe(const QString& product, const QString& manufacturer)
{
    hidCloseProbe();
    QString serial;
    {
        std::lock_guard<std::mutex> locker(link().lock);
        link().lost = false;
        serial = link().serial;
    }
    hid_device_info* devices = hid_enumerate(0, 0);
    hid_device* handle = nullptr;
    const hid_device_info* found = nullptr;
    bool busy = false;
    for (const hid_device_info* d = devices; d != nullptr && handle == nullptr; d = d->next) {
        if (!hidIdentityMatches(fromWide(d->product_string), fromWide(d->manufacturer_string), product, manufacturer))
            continue;
        if (!serial.isEmpty() && fromWide(d->serial_number) != serial)
            continue;
        // Claimed before it is opened: a probe another process has is not touched at all.
        if (claimProbe(d->path) == ProbeClaim::Result::Busy) {
            busy = true;
            continue;
        }
        // By path, not by vendor and product ID: another device with the same IDs must not be
        // the one that gets opened.
        handle = hid_open_path(d->path);
        if (handle != nullptr)
            found = d;
    }
    {
        std::lock_guard<std::mutex> locker(link().lock);
        link().lastOpenBusy = handle == nullptr && busy;
    }
    if (handle == nullptr) {
        releaseProbeClaim();
        hid_free_enumeration(devices);
        return false;
    }
    hid_set_nonblocking(handle, 0);
    {
        std::lock_guard<std::mutex> locker(link().lock);
        link().handle = handle;
    }
    const quint16 size = measurePacketSize(found);
    debugLine(QStringLiteral("USB device endpoint size = %1").arg(size));

    // A fresh handle, so that nothing of the measurement is left queued. This open is the one
    // the link works with: when it fails, so does the whole open.
    std::lock_guard<std::mutex> locker(link().lock);
    if (link().handle != nullptr)
        hid_close(link().handle);
    link().packetSize = size;
    link().handle = hid_open_path(found->path);
    hid_free_enumeration(devices);
    if (link().handle == nullptr) {
        link().claim.release();
        return false;
    }
    hid_set_nonblocking(link().handle, 0);
    return true;
}

quint16 hidMeasureByOversizeWrites()
{
    quint16 size = kLargestMeasuredSize;
    for (;;) {
        {
            std::lock_guard<std::mutex> locker(link().lock);
            link().packetSize = size;
        }
        const int written = hidWriteReport(QByteArray());
        if (written > 1) {
            hidReadReport();
            return static_cast<quint16>(written - 1);
        }
        size /= 2;
        if (size < kSmallestMeasuredSize)
            return kSizeWhenEveryWriteFails;
    }
}

quint16 hidPacketSize()
{
    std::lock_guard<std::mutex> locker(link().lock);
    return link().packetSize;
}

bool hidProbeLinked()
{
    std::lock_guard<std::mutex> locker(link().lock);
    return link().handle != nullptr;
}

bool hidProbeLost()
{
    std::lock_guard<std::mutex> locker(link().lock);
    return link().lost;
}

QByteArray hidExchange(const QByteArray& request)
{
    std::lock_guard<std::mutex> locker(link().lock);
    if (link().handle == nullptr)
        return {};
    const QByteArray report = hidFrameReport(request, link().packetSize);
    if (hid_write(link().handle, reinterpret_cast<const unsigned char*>(report.constData()),
                  static_cast<size_t>(report.size())) < 0) {
        dropLinkLocked("write failed");
        return {};
    }
    return readLocked(link().packetSize + 1);
}

int hidWriteReport(const QByteArray& request)
{
    std::lock_guard<std::mutex> locker(link().lock);
    if (link().handle == nullptr)
        return -1;
    const QByteArray report = hidFrameReport(request, link().packetSize);
    return hid_write(link().handle, reinterpret_cast<const unsigned char*>(report.constData()),
                     static_cast<size_t>(report.size()));
}

QByteArray hidReadReport()
{
    std::lock_guard<std::mutex> locker(link().lock);
    if (link().handle == nullptr)
        return {};
    return readLocked(link().packetSize);
}

void hidCloseProbe()
{
    std::lock_guard<std::mutex> locker(link().lock);
    if (link().handle != nullptr)
        hid_close(link().handle);
    link().handle = nullptr;
    link().claim.release();
}

bool hidProbeBusy()
{
    std::lock_guard<std::mutex> locker(link().lock);
    return link().lastOpenBusy;
}
