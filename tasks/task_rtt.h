#pragma once

// The RTT task: attaches to the running core (no reset, no halt), finds the control block and
// polls the chosen up-channel until the main thread ends the run. It ends by itself only when
// the block cannot be found or read, or the probe is lost; then it closes the probe.

#include <QString>

#include "tasks/task_flow.h"

class RttFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    // One look for the block; a block not there yet is looked for again until the search bound.
    bool attach();
    // A lost probe is said as such, not as the read it made fail.
    bool endCapture(const QString& cause);
};
