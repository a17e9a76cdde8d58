#pragma once

// The preparations (main thread): each opens the probe, connects, resets and halts the core as
// its task needs, opens the files, fills a task request and hands it over to the task control;
// or refuses, with everything it opened closed again and the cause kept.

#include <QFile>
#include <QSaveFile>
#include <QString>

#include "image/file_format.h"
#include "loader/flash_loader_info.h"
#include "target/core_control.h"
#include "tasks/task_context.h"
#include "tasks/task_outcome.h"

struct TaskRequest;
namespace rtt {
struct Location;
}

// The layer objects are the preparation's own names for the context's.
class TaskPreparation : private TaskLayers
{
public:
    explicit TaskPreparation(TaskContext& shared) : TaskLayers(shared), context(shared), report(shared.report) {}
    TaskPreparation(const TaskPreparation&) = delete;
    TaskPreparation& operator=(const TaskPreparation&) = delete;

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
    // RTT attaches to the running core: connected, never reset or halted (tasks/task_rtt.cpp).
    bool prepareRtt(const rtt::Location& where);
    // The firmware file opened and checked as a preparation opens it, and its CRC-16 over the
    // segments in the order the tasks send them.
    bool loadFirmwareFile(QFile& file, quint16& crc);
    // Why the last preparation refused its task (after it answered false).
    const TaskOutcome& preparationRefusal() const { return refusal; }

    // Blocks that already hold the image are left as they are (on unless turned off).
    void setSkipMatchingBlocks(bool on) { skipMatchingBlocks = on; }
    bool skipsMatchingBlocks() const { return skipMatchingBlocks; }
    // How firmware files are read and in which form a read saves (by the names unless the user
    // named a form).
    void setFileForm(const FirmwareForm& form);

private:
    TaskContext& context;
    const TaskReport& report;
    TaskOutcome refusal;  // the last preparation's, when it refused
    bool skipMatchingBlocks = true;
    FileFormat chosenOutputFormat = FileFormat::ByName;

    // How a preparation reaches its target (the reset and halt themselves: CoreControl).
    using ResetLog = CoreControl::ResetLog;
    bool connectForPreparation();
    bool connectAndReset(ResetLog log, CoreControl::ResetRequest& reset);
    bool haltOrEndPreparation();
    bool haltAfterProgramReset(CoreControl::ResetRequest reset);
    bool openProbeForPreparation();

    bool detectLoaderRead(const TaskRequest& request);
    bool acceptUartSpeed(const QString& text, quint32& baud);
    bool argumentsFit(const QString& params);
    bool prepareEraseTask(TaskRequest request);
    bool readImageAndPlan(TaskRequest& request);
    bool planProgramImage(TaskRequest& request);
    bool openFirmwareImage(QFile* firmware, const QString& failureLine, const QString& failureMessage);
    void endPreparation();
    // A preparation's refusal: the cause shown (unless a lower layer has shown it) and kept.
    bool refuse(TaskResult result, const QString& cause, bool show = true);
    // The refusal shown and kept, and the preparation ended.
    bool endPreparationRefused(TaskResult result, const QString& cause);
};
