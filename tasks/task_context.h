#pragma once

// What every preparation and task flow works with: the layer objects the worker object owns,
// the task control, the probe's state the flows keep, the report and the worker's hooks. The
// helpers below are the end actions and the loader calls more than one flow shares.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "target/task_report.h"
#include "tasks/task_outcome.h"

class CoreControl;
class DapLink;
class ProbeSession;
class TargetAccess;
class TargetConnection;
class LoaderSession;
class SwoCapture;
class UartBootLink;
class ProbeFirmware;
class ProgramImage;
class RttSession;
class TaskControl;
struct TaskRequest;

// The objects the flows work through, all owned by the worker object.
struct TaskLayers
{
    ProbeSession& probeSession;  // the probe's only open and close
    DapLink& link;
    TargetAccess& access;
    TargetConnection& connection;
    CoreControl& core;  // reset, halt and the restart after the loader
    LoaderSession& loaderSession;
    SwoCapture& swoCapture;
    UartBootLink& uartLink;
    ProbeFirmware& probeFirmware;
    ProgramImage& firmwareImage;  // the firmware file, open from a preparation to its task's end
    RttSession& rtt;
};

struct TaskContext : TaskLayers
{
    // The worker's signals, and its thread.
    struct Hooks
    {
        TaskReport report;                            // progress and messages for the user
        std::function<void(const QString&)> swoData;  // captured trace text
        std::function<bool()> onWorkerThread;         // the caller runs on the worker's thread
        std::function<void(quint32 channel, const QByteArray& bytes)> rttData;  // an up-channel's bytes
    };

    TaskContext(const TaskLayers& layers, TaskControl& control, std::atomic<bool>& probeOpen,
                std::atomic<bool>& needUpdate, Hooks hooks);
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    TaskControl& control;
    std::atomic<bool>& probeOpen;  // the worker's public state Core reads
    std::atomic<bool>& needUpdate;
    const Hooks hooks;
    const TaskReport& report = hooks.report;

    // Only the flash and memory tasks stop at safe points, and only on the worker thread: the
    // window's own memory reads on the main thread are never cut short by a stop.
    bool stopRequested() const;
    // Sleeps up to `ms` in short steps; false when the run was ended meanwhile.
    bool sleepWhileRunning(unsigned long ms) const;
    // A task whose probe stopped answering says so last, so that this is what the user reads,
    // not the failures it caused; it is the task's outcome.
    bool reportLostProbe(TaskOutcome& outcome) const;
    // A flash flow started without a preparation has no loader (and a program task no planned
    // image) to work with: it ends at once, with the probe closed.
    bool abandonUnpreparedTask(const TaskRequest& task, bool requestComplete = true);

    // The request's loader placed and initialised: the request is where a task's loader lives.
    bool placeLoader(const TaskRequest& task);
    quint8 initLoader(const TaskRequest& task, bool eraseAll);
    bool openLoaderImage(const TaskRequest& task);
    void closeLoaderImage();
};
