#include "core/Core.h"
#include "core/core_texts.h"
#include "base/debug_line.h"
#include "image/program_image.h"

bool Core::setFirmwareFileName(QString name)
{
    // A task that has the file open reads it through the same file object and readers.
    if (dap.firmwareFileOpen()) {
        debugLine(QStringLiteral("Firmware file not changed: a task has it open"));
        return false;
    }
    firmwareFile.setFileName(localPathFromUrl(name));
    quint16 crc = 0;
    if (!dap._loadFirmwareFile(firmwareFile, crc))
        return false;
    const QString digits = crcText(crc);
    ShowMessage(coretexts::kFileCrc + digits);
    emit qmlShowCrc(digits);
    return true;
}

void Core::setFileForm(const FirmwareForm& form)
{
    if (!isBusy())
        dap.setFileForm(form);
}
