// The probe firmware update task: the image goes to the probe's boot loader in chunks.

#include <QThread>

#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"

namespace {
constexpr unsigned long kBootLoaderStartMs = 1500;
}

bool cmsisdap::taskFirmwareUpdateTurn(RunState& run)
{
    emit ShowProgress(0, QStringLiteral("Обновление ПО программатора"));
    run.firmwareImage.setFileName(probeFirmware.updateImage());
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

// The probe re-enumerates as its boot loader between the start command and the data.
bool cmsisdap::sendFirmware(const QByteArray& bytes)
{
    probeFirmware.startUpdate(bytes);
    link.close();
    probeOpen = false;
    QThread::msleep(kBootLoaderStartMs);
    _dapOpen();
    return probeFirmware.sendImage(bytes, taskReport);
}
