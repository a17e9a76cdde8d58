#pragma once

// One task flow: the run of one kind of task, one turn per call of the task loop, with its own
// run state. Made at the start of a run for the request handed over and dropped at its end.

#include <memory>

#include "tasks/task_context.h"
#include "tasks/task_outcome.h"

struct TaskRequest;

// The layer objects are the flow's own names for the context's.
class TaskFlow : protected TaskLayers
{
public:
    TaskFlow(TaskContext& shared, const TaskRequest& request)
        : TaskLayers(shared), context(shared), task(request), report(shared.report)
    {}
    virtual ~TaskFlow() = default;
    TaskFlow(const TaskFlow&) = delete;
    TaskFlow& operator=(const TaskFlow&) = delete;

    // One turn; true asks for another, false ends the task (the flow has done its end actions).
    virtual bool turn() = 0;
    // A stopped task leaves the chip as it is (halted, possibly partly written: the next task
    // resets it) and the probe closed.
    void endStopped();
    const TaskOutcome& outcome() const { return ending; }

    // The flow of the request's kind; none for a kind that runs nothing.
    static std::unique_ptr<TaskFlow> of(TaskContext& context, const TaskRequest& task);

protected:
    TaskContext& context;
    const TaskRequest& task;
    const TaskReport& report;
    TaskOutcome ending;  // how the task ended; until the flow says otherwise, a failure

    void end(TaskResult result, const QString& text)
    {
        ending.result = result;
        ending.text = text;
    }
};
