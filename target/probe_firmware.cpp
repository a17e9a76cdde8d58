#include "target/probe_firmware.h"

#include <utility>

#include "tasks/cmsisdap.h"

ProbeFirmware::ProbeFirmware(cmsisdap& probeLink, std::function<void()> versionChanged)
    : link(probeLink), changed(std::move(versionChanged))
{
}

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
    changed();
}

QString ProbeFirmware::readVersion()
{
    const QString text = link.DAP_GetFirmwareVersion();
    setVersion(text);
    return text;
}
