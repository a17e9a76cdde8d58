#pragma once

// The probe's firmware as the host knows it: the version text last read, the image the next
// update sends, and the update's exchanges with the probe. The version is read and written on
// both threads (the main thread's presence checks, the update task's restart); its lock guards
// the text only, never a probe exchange. The update image is set before the worker starts.

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>

#include "target/probe_firmware_update.h"
#include "target/task_report.h"

class DapLink;

class ProbeFirmware
{
public:
    // versionChanged runs, on the thread that read it, whenever the version text changes.
    ProbeFirmware(DapLink& probeLink, std::function<void()> versionChanged);

    // The version text last read; empty when unknown.
    QString version() const;
    void setVersion(const QString& text);
    // Asks the open probe for its version and keeps the answer, empty when none came.
    QString readVersion();

    // The resource path of the image the update task sends.
    const QString& updateImage() const { return imageResource; }
    void setUpdateImage(const QString& resource) { imageResource = resource; }
    // The update's first step: the image's size and CRC go to the probe, which leaves for its
    // boot loader without an answer. False when the report could not be written.
    bool startUpdate(const QByteArray& image);
    // The image in data chunks to the probe's boot loader; true when it accepted the last one.
    // An empty image, or a packet with no room for data, sends nothing and fails.
    bool sendImage(const QByteArray& image, const TaskReport& report);

private:
    DapLink& link;
    std::function<void()> changed;
    QString versionText;
    mutable std::mutex versionLock;
    QString imageResource = probefw::kStableResource;
};
