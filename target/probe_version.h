#pragma once

// What the probe's firmware version text means: no probe, boot loader, stable or beta
// firmware, and whether the probe needs the stable image.

#include <QString>
#include <QtGlobal>

class ProbeVersion
{
public:
    static constexpr quint32 kBootLoader = 1;
    static constexpr quint32 kStableImage = 103;  // the image carried as firmware_stable.bin
    static constexpr quint32 kBetaImage = 200;    // the image carried as firmware_beta.bin
    static constexpr quint32 kStableGeneration = 100;
    static constexpr quint32 kBetaGeneration = 200;

    explicit ProbeVersion(const QString& versionText);

    bool known() const { return isNumber; }
    quint32 number() const { return value; }
    // "Not connected", "BOOT" or the three digits with " (STABLE)" or " (BETA)".
    QString displayText() const;
    // A probe in its boot loader or with firmware older than the stable image.
    bool needsUpdate() const;
    // A stable probe, to which the beta image is offered.
    bool runsStable() const;
    // A beta probe, to which the return to the stable image is offered.
    bool runsBeta() const;

private:
    bool isNumber = false;
    quint32 value = 0;
};
