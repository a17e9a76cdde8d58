#pragma once

// The task flows: the preparations (main thread) that bring the target to a halt and fill a
// task request, and the task loop's turns (worker thread) with their end actions. They work
// through the layer types the worker object owns, keep the worker's public state, and report
// through hooks instead of the worker's signals.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>

#include "loader/block_skip.h"
#include "loader/flash_loader_info.h"
#include "target/core_control.h"
#include "target/task_report.h"
#include "tasks/task_outcome.h"
#include "tasks/task_request.h"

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
struct RunState;
namespace rtt {
struct Location;
}

// The objects the flows work through, all owned by the worker object.
struct TaskFlowLayers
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

// The worker's public state the flows keep; Core reads it there.
struct TaskFlowState
{
    std::atomic<bool>& runFlag;
    std::atomic<bool>& runEnded;  // cleared when a task is handed over
    std::atomic<bool>& stopRequest;
    std::atomic<quint32>& currentTaskKind;
    std::atomic<bool>& probeOpen;
    std::atomic<bool>& needUpdate;
};

// The flows name the layer objects and the state as their own members.
class TaskFlows : private TaskFlowLayers, private TaskFlowState
{
public:
    struct Hooks
    {
        TaskReport report;                            // progress and messages for the user
        std::function<void(const QString&)> swoData;  // captured trace text
        std::function<bool()> onWorkerThread;         // the caller runs on the worker's thread
        std::function<void(quint32 channel, const QByteArray& bytes)> rttData;  // an up-channel's bytes
    };

    TaskFlows(const TaskFlowLayers& layers, const TaskFlowState& state, Hooks hooks);
    TaskFlows(const TaskFlows&) = delete;
    TaskFlows& operator=(const TaskFlows&) = delete;

    // ---- preparations (main thread) ------------------------------------------------------
    // False, with the refusal shown, when the firmware file opens but its data do not fit the
    // chip's memory. Touches no probe (the program entry point asks before the event script
    // runs); the file is closed again, and one that does not open is left to the preparation.
    bool programImageFits(QFile* firmware, const FlashLoaderInfo* loader, const QString& params);
    bool prepareProgram(QFile* firmware, const FlashLoaderInfo* loader, const QString& params, bool useUart,
                        const QString& uartSpeed);
    bool prepareErase(const FlashLoaderInfo* loader, const QString& params, bool useUart);
    // An erase of the blocks that cover [address, address + size) of main flash only.
    bool prepareEraseRange(const FlashLoaderInfo* loader, const QString& params, quint32 address, quint32 size);
    bool prepareRead(QSaveFile* output, quint32 startAddress, quint32 size, const FlashLoaderInfo* loader, bool useUart,
                     const QString& uartSpeed, const QString& params);
    bool prepareVerify(QFile* firmware, const FlashLoaderInfo* loader, bool useUart, const QString& uartSpeed,
                       const QString& params);
    // RTT attaches to the running core: connected, never reset or halted.
    bool prepareRtt(const rtt::Location& where);
    // The firmware file opened and checked as a preparation opens it, and its CRC-16 over the
    // segments in the order the tasks send them.
    bool loadFirmwareFile(QFile& file, quint16& crc);
    // A task no preparation fills (SWO capture, a firmware update) is handed over with its kind alone.
    void startTask(quint32 kind);
    // Why the last preparation refused its task (main thread, after it answered false).
    const TaskOutcome& preparationRefusal() const { return refusal; }

    // ---- the task loop (worker thread) ----------------------------------------------------
    // One run: the request handed over becomes the run's own, then one turn after another
    // until a turn ends the task or a stop is asked for. Answers how the task ended.
    TaskOutcome runTasks();
    // Only the flash and memory tasks stop at safe points, and only on the worker thread.
    bool taskStopRequested() const;
    // The update task's last step: the probe closed, rebooted and opened again; false when it
    // did not come back.
    bool restartProbe();

    // ---- settings and the loader in use ---------------------------------------------------
    // Blocks that already hold the image are left as they are (on unless turned off).
    void setSkipMatchingBlocks(bool on) { skipMatchingBlocks = on; }
    bool skipsMatchingBlocks() const { return skipMatchingBlocks; }
    // How firmware files are read and in which form a read saves (by the names unless the user
    // named a form).
    void setFileForm(const FirmwareForm& form);
    // The loader the loader operations work with outside a task; a task's request names its own.
    void useLoaderOf(const TaskRequest& request);
    bool placeLoader();
    quint8 initLoader(bool eraseAll);

private:
    Hooks hooks;
    const TaskReport& report = hooks.report;

    // The task request. A preparation (main thread) fills its own and hands it over; the run
    // takes it into its state when it starts, and the flows read only that copy. What the
    // loader operations read of it (the loader, its arguments, the image size) is set from a
    // request by useLoaderOf only.
    TaskRequest prepared;
    TaskOutcome refusal;  // the last preparation's, when it refused
    bool skipMatchingBlocks = true;
    FileFormat chosenOutputFormat = FileFormat::ByName;
    const FlashLoaderInfo* taskLoader = nullptr;
    QString loaderArguments;
    quint32 imageSize = 0;
    void handOver(TaskRequest request);

    bool openLoaderImage();
    void closeLoaderImage();

    // One turn of each task flow; true asks for another turn, false ends the task (the flow
    // has done its own end actions).
    bool runTaskTurn(RunState& run);
    bool taskProgramTurn(RunState& run);
    bool taskEraseTurn(RunState& run);
    QString eraseBlockRange(RunState& run, QString& message, QString& erased);
    QString signoffFailure();
    bool taskReadTurn(RunState& run);
    bool taskVerifyTurn(RunState& run);
    bool taskSwoTurn(RunState& run);
    bool taskFirmwareUpdateTurn(RunState& run);
    bool taskUartReadTurn(RunState& run);
    bool taskUartProgramTurn(RunState& run);
    bool taskRttTurn(RunState& run);
    bool attachRtt(RunState& run);
    bool endRtt(RunState& run, const QString& cause);
    // The UART read of a verify turn (the UART link's part): the turn's range into the
    // read-back data; false ends the run (the probe is closed by the caller).
    bool verifyReadOverUart(RunState& run);

    // Sleeps up to `ms` in short steps; false when the task was asked to stop meanwhile.
    bool sleepWhileRunning(unsigned long ms);
    bool sendFirmware(const QByteArray& image);
    bool uartLoaderStart(const RunState& run);
    void uartTaskEnd();
    bool uartLoadImage(RunState& run);
    bool uartWriteChecked(quint32 address, const QByteArray& segment);

    // Preparations and flash flows.
    using ResetLog = CoreControl::ResetLog;
    bool connectForPreparation();
    bool connectAndReset(ResetLog log, CoreControl::ResetRequest& reset);
    bool haltOrEndPreparation();
    bool haltAfterProgramReset(CoreControl::ResetRequest reset);
    bool detectLoaderRead(const TaskRequest& request);
    bool acceptUartSpeed(const QString& text, quint32& baud);
    bool argumentsFit(const QString& params);
    bool prepareEraseTask(TaskRequest request);
    bool abandonVerify(RunState& run, const QString& text);
    bool fetchTaskSegment(RunState& run, const QString& sizeLine);
    bool readImageAndPlan(TaskRequest& request);
    bool planProgramImage(TaskRequest& request);
    void fetchProgramStep(RunState& run);
    bool openFirmwareImage(QFile* firmware, const QString& failureLine, const QString& failureMessage);
    void endPreparation();
    bool programFlashSegment(RunState& run);
    bool writeFlashRun(RunState& run, const WriteRun& write);
    void compareBlocksWithImage(RunState& run);
    bool loadRamSegment(RunState& run);
    bool endProgram(bool pulseReset);
    bool failProgram(RunState& run, const QString& cause, const QString& detail, bool wrongLoaderNote);
    bool failFlashSegment(RunState& run, const QString& cause, const QString& detail);
    bool readsThroughLoader(const RunState& run, quint32 address) const;
    // The read's data at the request's output in its form; false when it could not be written.
    bool saveData(const TaskRequest& request, const QByteArray& data) const;
    // A verify turn's differences, and the message naming the first.
    static void noteDifference(RunState& run);
    static QString differenceText(const RunState& run);
    bool abandonUnpreparedTask(const RunState& run, bool requestComplete = true);
    void endStoppedTask(RunState& run);
    // A preparation's refusal: the cause shown (unless a lower layer has shown it) and kept.
    bool refuse(TaskResult result, const QString& cause, bool show = true);
    // The refusal shown and kept, and the preparation ended.
    bool endPreparationRefused(TaskResult result, const QString& cause);
    bool openProbeForPreparation();
    bool reportLostProbe(TaskOutcome& outcome);
};
