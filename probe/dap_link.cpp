#include "probe/dap_link.h"

#include <hidapi/hidapi.h>

#include <QFile>
#include <QFileInfo>

#include "base/debug_line.h"
#include "probe/dap_commands.h"
#include "probe/hid_link.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr quint16 kLargestMeasuredSize = 1024;
constexpr quint16 kSmallestMeasuredSize = 8;
constexpr quint16 kSizeWhenEveryWriteFails = 4;
constexpr quint16 kQueryReportSize = 64;
// A probe answers within one or two USB frames; a command that has had no answer for this long
// will not get one (probe unplugged or hung), and waiting on would hang the task.
constexpr int kAnswerTimeoutMs = 2000;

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
            hidraw_report_descriptor raw{};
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
#endif

}  // namespace

DapLink::~DapLink() { close(); }

void DapLink::dropHandle(const char* why)
{
    qWarning().noquote() << QStringLiteral("HID link lost (%1): probe handle closed").arg(QLatin1String(why));
    hid_close(handle);
    handle = nullptr;
    wasLost = true;
    claim.release();
}

// The request in one report of the link's packet size, written: what hid_write answers.
int DapLink::writeFramed(const QByteArray& request)
{
    const QByteArray report = hidFrameReport(request, packetBytes);
    return hid_write(handle, reinterpret_cast<const unsigned char*>(report.constData()),
                     static_cast<size_t>(report.size()));
}

// Answers the bytes the report held, so that a decoder sees a short answer as short.
QByteArray DapLink::readAnswer(int capacity)
{
    QByteArray buffer(capacity, '\0');
    const int got = hid_read_timeout(handle, reinterpret_cast<unsigned char*>(buffer.data()),
                                     static_cast<size_t>(capacity), kAnswerTimeoutMs);
    if (got <= 0) {
        dropHandle(got == 0 ? "no answer within the time limit" : "read failed");
        return {};
    }
    buffer.truncate(got);
    return buffer;
}

// Hidraw does not fail a write longer than the device's output report, it splits it on the wire
// and the probe takes the pieces as commands; there the size comes from the report descriptor.
quint16 DapLink::measurePacketSize(const char* path)
{
#ifdef __linux__
    const quint16 fromDescriptor = hidOutputReportSize(reportDescriptor(path));
    if (fromDescriptor > 0)
        return fromDescriptor;
    debugLine(QStringLiteral("No HID report descriptor: packet size from the probe"));
    return packetSizeFromProbe();
#else
    Q_UNUSED(path);
    return measureBySizeSearch();
#endif
}

// Without a descriptor, ask the probe itself in a report short enough for any probe.
quint16 DapLink::packetSizeFromProbe()
{
    packetBytes = kQueryReportSize;
    const quint16 answered = dap::decodeInfoU16(exchangeHeld(dap::encodeInfo(dap::kInfoPacketSize)));
    return answered >= kSmallestMeasuredSize ? answered : kQueryReportSize;
}

// The whole open under the link lock: the other thread sees the link closed or opened, never a
// handle of the measurement, and none of its reports goes between the measurement's.
bool DapLink::open(const QString& product, const QString& manufacturer, const QString& serial)
{
    std::lock_guard<std::mutex> locker(lock);
    closeHeld();
    wasLost = false;
    hid_device_info* devices = hid_enumerate(0, 0);
    hid_device* opened = nullptr;
    const hid_device_info* found = nullptr;
    bool claimedElsewhere = false;
    for (const hid_device_info* d = devices; d != nullptr && opened == nullptr; d = d->next) {
        if (!hidIdentityMatches(hidText(d->product_string), hidText(d->manufacturer_string), product, manufacturer))
            continue;
        if (!serial.isEmpty() && hidText(d->serial_number) != serial)
            continue;
        // Claimed before it is opened: a probe another process has is not touched at all.
        if (claim.claim(d->path) == ProbeClaim::Result::Busy) {
            claimedElsewhere = true;
            continue;
        }
        // By path, not by vendor and product ID: another device with the same IDs must not be
        // the one that gets opened.
        opened = hid_open_path(d->path);
        if (opened != nullptr)
            found = d;
    }
    lastOpenBusy = opened == nullptr && claimedElsewhere;
    if (opened == nullptr) {
        claim.release();
        hid_free_enumeration(devices);
        return false;
    }
    hid_set_nonblocking(opened, 0);
    handle = opened;
    const quint16 size = measurePacketSize(found->path);
    debugLine(QStringLiteral("USB device endpoint size = %1").arg(size));

    // A fresh handle, so that nothing of the measurement is left queued. This open is the one
    // the link works with: when it fails, so does the whole open.
    if (handle != nullptr)
        hid_close(handle);
    packetBytes = size;
    handle = hid_open_path(found->path);
    hid_free_enumeration(devices);
    if (handle == nullptr) {
        claim.release();
        return false;
    }
    hid_set_nonblocking(handle, 0);
    return true;
}

quint16 DapLink::measureByOversizeWrites()
{
    std::lock_guard<std::mutex> locker(lock);
    return measureBySizeSearch();
}

quint16 DapLink::measureBySizeSearch()
{
    quint16 size = kLargestMeasuredSize;
    for (;;) {
        packetBytes = size;
        const int written = handle != nullptr ? writeFramed(QByteArray()) : -1;
        if (written > 1) {
            readAnswer(packetBytes);
            return static_cast<quint16>(written - 1);
        }
        size /= 2;
        if (size < kSmallestMeasuredSize)
            return kSizeWhenEveryWriteFails;
    }
}

quint16 DapLink::packetSize() const
{
    std::lock_guard<std::mutex> locker(lock);
    return packetBytes;
}

bool DapLink::linked() const
{
    std::lock_guard<std::mutex> locker(lock);
    return handle != nullptr;
}

bool DapLink::lost() const
{
    std::lock_guard<std::mutex> locker(lock);
    return wasLost;
}

bool DapLink::busy() const
{
    std::lock_guard<std::mutex> locker(lock);
    return lastOpenBusy;
}

QByteArray DapLink::exchange(const QByteArray& request)
{
    std::lock_guard<std::mutex> locker(lock);
    return exchangeHeld(request);
}

QByteArray DapLink::exchangeHeld(const QByteArray& request)
{
    if (handle == nullptr)
        return {};
    if (writeFramed(request) < 0) {
        dropHandle("write failed");
        return {};
    }
    return readAnswer(packetBytes + 1);
}

int DapLink::writeReport(const QByteArray& request)
{
    std::lock_guard<std::mutex> locker(lock);
    if (handle == nullptr)
        return -1;
    return writeFramed(request);
}

QByteArray DapLink::readReport()
{
    std::lock_guard<std::mutex> locker(lock);
    if (handle == nullptr)
        return {};
    return readAnswer(packetBytes);
}

void DapLink::close()
{
    std::lock_guard<std::mutex> locker(lock);
    closeHeld();
}

void DapLink::closeHeld()
{
    if (handle != nullptr)
        hid_close(handle);
    handle = nullptr;
    claim.release();
}
