#pragma once

// The SWO task: polls the probe's capture until the main thread ends the run.

#include "tasks/task_flow.h"

class SwoFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;
};
