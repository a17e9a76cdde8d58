#pragma once

// The probe firmware update task: the image goes to the probe's boot loader in chunks, then
// the probe restarts with it. One turn.

#include <QByteArray>

#include "tasks/task_flow.h"

class ProbeUpdateFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    bool sendFirmware(const QByteArray& image);
    // The update task's last step: the probe closed, rebooted and opened again; false when it
    // did not come back.
    bool restartProbe();
};
