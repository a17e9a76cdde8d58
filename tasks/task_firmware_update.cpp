// The probe firmware update task: the image goes to the probe's boot loader in chunks.

#include <QThread>

#include "core/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "probe/dap_commands.h"
#include "target/probe_firmware_update.h"
#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"

namespace {
constexpr unsigned long kBootLoaderStartMs = 1500;
}

bool cmsisdap::taskFirmwareUpdateTurn(RunState& run)
{
    emit ShowProgress(0, QStringLiteral("Обновление ПО программатора"));
    run.firmwareImage.setFileName(firmwareResource);
    if (!run.firmwareImage.open(QIODevice::ReadOnly)) {
        link.close();
        probeOpen = false;
        return false;
    }
    const QByteArray bytes = run.firmwareImage.readAll();
    run.firmwareImage.close();
    const bool accepted = sendFirmware(bytes);
    // The task lasts until the probe is back with its new firmware: until then no other
    // task may reach for it.
    _restartProbe();
    if (accepted)
        emit ShowProgress(100, QStringLiteral("Обновление ПО программатора завершено успешно"));
    else
        emit ShowProgress(0, QStringLiteral("Ошибка при обновлении ПО программатора"));
    return false;
}

bool cmsisdap::sendFirmware(const QByteArray& bytes)
{
    const quint32 size = static_cast<quint32>(bytes.size());
    const quint16 crc = crc16::xmodem(bytes);
    debugLine(QStringLiteral("Debuger firmware size =  %1").arg(size));
    debugLine("Debuger firmware CRC = 0x" + crcText(crc));

    debugLine(QStringLiteral("Start bootloader"));
    link.writeReport(dap::encodeFirmwareUpdateStart(size, crc));
    link.close();
    probeOpen = false;
    QThread::msleep(kBootLoaderStartMs);
    _dapOpen();

    debugLine(QStringLiteral("Send firmware"));
    quint8 status = 0;
    int sent = 0;
    while (sent < bytes.size()) {
        const int length = probefw::chunkLength(link.packetSize(), bytes.size() - sent);
        if (length == 0)
            return false;     // no room for data in a report: the image cannot be sent
        emit ShowProgress(static_cast<char>(static_cast<qint64>(sent) * 100 / size),
                          QStringLiteral("Выполняется обновление ПО программатора"));
        status = DAP_FirmwareUpdateData(bytes.mid(sent, length));
        sent += length;
        debugLine(QStringLiteral("Size left =  %1").arg(bytes.size() - sent));
    }
    return status != 0;
}
