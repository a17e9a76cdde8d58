/*
 * Keeps the last known version text of the probe and carries out the two halves of a firmware
 * update. startUpdate announces size and CRC, and sendImage then delivers the same bytes in
 * chunks, so both must be given the same image. The version lock is held just while the text is
 * copied, compared or replaced.
 */
#include "target/probe_firmware.h"

#include <utility>

#include "base/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "target/target_texts.h"

ProbeFirmware::ProbeFirmware(DapLink& probeLink, std::function<void()> versionChanged)
    : link(probeLink), changed(std::move(versionChanged))
{}

QString ProbeFirmware::version() const
{
    std::lock_guard<std::mutex> locker(versionLock);
    return versionText;
}

void ProbeFirmware::setVersion(const QString& text)
{
    {
        std::lock_guard<std::mutex> locker(versionLock);
        if (versionText == text)
            return;
        versionText = text;
    }
    // Called after the inner scope has released the lock: a callback that asks for version() would
    // otherwise block on the mutex its own thread holds.
    changed();
}

QString ProbeFirmware::readVersion()
{
    const QString text = link.DAP_GetFirmwareVersion();
    setVersion(text);
    return text;
}

bool ProbeFirmware::startUpdate(const QByteArray& image)
{
    const quint32 size = static_cast<quint32>(image.size());
    const quint16 crc = crc16::xmodem(image);
    debugLine(QStringLiteral("Debuger firmware size =  %1").arg(size));
    debugLine("Debuger firmware CRC = 0x" + crcText(crc));

    debugLine(QStringLiteral("Start bootloader"));
    return link.writeReport(dap::encodeFirmwareUpdateStart(size, crc)) > 0;
}

bool ProbeFirmware::sendImage(const QByteArray& image, const TaskReport& report)
{
    debugLine(QStringLiteral("Send firmware"));
    quint8 status = 0;
    int sent = 0;
    while (sent < image.size()) {
        // Asked anew for each chunk, since the last one may be shorter: with 64-byte packets, 1000
        // bytes go as sixteen chunks of 60 and one of 40.
        const int length = probefw::chunkLength(link.packetSize(), image.size() - sent);
        if (length == 0)
            return false;  // no room for data in a report: the image cannot be sent
        // The percentage is that of the bytes sent before this chunk, so it starts at 0 and stays
        // below 100. The product is taken in 64 bits because sent * 100 could overflow an int.
        report.progress(static_cast<char>(static_cast<qint64>(sent) * 100 / image.size()), targettexts::kUpdatingProbe);
        status = link.DAP_FirmwareUpdateData(image.mid(sent, length));
        sent += length;
        debugLine(QStringLiteral("Size left =  %1").arg(image.size() - sent));
    }
    return status != 0;
}
