// Task preparations (main thread): open the probe, connect, reset and halt the core, open the
// files, and hand the worker the task request it then runs.

#include <utility>

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/loader_args.h"
#include "loader/loader_session.h"
#include "probe/probe_texts.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "target/target_texts.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_preparation.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"

using namespace tasktexts;

namespace {
QString rangesText(const QVector<ByteRange>& ranges)
{
    QStringList texts;
    for (const ByteRange& range : ranges)
        texts << rangeText(range);
    return texts.join(QStringLiteral(", "));
}

// Why a program image cannot be placed: the data and the memory they do not fit.
QString placementRefusal(const ProgramPlan& plan, bool infoBlock)
{
    QString memory = kAddressSpace;
    if (!plan.ram.isEmpty())
        memory = kChipMemory.arg(rangesText(plan.memory), rangesText(plan.ram));
    else if (!plan.memory.isEmpty())
        memory = (infoBlock ? kInfoMemory : kFlashMemory) + rangesText(plan.memory);
    return kDataDoNotFit.arg(rangeText(plan.refused), memory);
}

// A read through the loader that starts in main flash must end there: the loader reads flash
// only, and what lies past its end would come back as nothing after a loader call's whole wait.
// Empty when it does. (Over the access port, memory past the flash is read as it is.)
QString readRefusal(const FlashLoaderInfo& loader, const QStringList& arguments, quint32 address, quint32 size)
{
    const quint64 flashEnd = quint64(loader.flash_base) + loader.totalSize;
    const quint64 end = quint64(address) + size;
    if (loader.selectsInfoBlock(arguments) || !inFlash(loader, address) || end <= flashEnd)
        return {};
    return kReadLeavesFlash.arg(rangeText({flashEnd, end}), rangeText({loader.flash_base, flashEnd}));
}

}  // namespace

// The one way every preparation reaches its target: the probe opened when needed and the target
// connected. A failure ends the preparation.
bool TaskPreparation::connectForPreparation()
{
    if (openProbeForPreparation() && connection.connect())
        return true;
    // The connection has said why it failed, when it knows.
    if (context.probeOpen)
        refuse(TaskResult::Connection, targettexts::kConnectFailed, false);
    endPreparation();
    return false;
}

// Connected, then the core reset; a reset not taken ends the preparation.
bool TaskPreparation::connectAndReset(ResetLog log, CoreControl::ResetRequest& reset)
{
    if (!connectForPreparation())
        return false;
    reset = core.requestReset(log);
    return reset != CoreControl::ResetRequest::Stuck || endPreparationRefused(TaskResult::Failure, kResetFailed);
}

// The probe has already said why it could not be opened (missing or busy).
bool TaskPreparation::openProbeForPreparation()
{
    if (context.probeOpen || probeSession.open())
        return true;
    return refuse(TaskResult::Connection, probeSession.busy() ? probetexts::kProbeBusy : probetexts::kProbeNotFound,
                  false);
}

bool TaskPreparation::refuse(TaskResult result, const QString& cause, bool show)
{
    if (show)
        report.info(cause);
    refusal = {result, cause, false};
    return false;
}

bool TaskPreparation::endPreparationRefused(TaskResult result, const QString& cause)
{
    refuse(result, cause);
    endPreparation();
    return false;
}

// The halt request waits the 4000 ms for the halt itself.
bool TaskPreparation::haltOrEndPreparation()
{
    return core.halt() || endPreparationRefused(TaskResult::Failure, kHaltFailed);
}

// The program task wants the halt confirmed, and tries a second reset when the first did not
// halt the core.
bool TaskPreparation::haltAfterProgramReset(CoreControl::ResetRequest reset)
{
    switch (core.haltAfterReset(reset)) {
    case CoreControl::ResetHalt::Halted: break;
    case CoreControl::ResetHalt::HaltedBySecondAttempt: report.info(kSecondAttemptHalted); break;
    case CoreControl::ResetHalt::ResetStuck: return endPreparationRefused(TaskResult::Failure, kResetFailed);
    case CoreControl::ResetHalt::PortFailed:
        return endPreparationRefused(TaskResult::Connection, targettexts::kConnectFailed);
    case CoreControl::ResetHalt::NotHalted: return endPreparationRefused(TaskResult::Failure, kHaltFailed);
    }
    debugLine(QStringLiteral("Reset & halt"));
    return true;
}

// Reads go through the loader when its image has a FlashRead function.
bool TaskPreparation::detectLoaderRead(const TaskRequest& request)
{
    const bool throughLoader = context.openLoaderImage(request) &&
                               loaderSession.symbol("FlashRead", elfFile::SymbolFunction) != elfFile::kNoSymbol;
    if (throughLoader)
        debugLine(QStringLiteral("*** Use loader read function"));
    context.closeLoaderImage();
    return throughLoader;
}

// The UART rate the user typed: a whole positive number of baud, refused before anything starts.
bool TaskPreparation::acceptUartSpeed(const QString& text, quint32& baud)
{
    bool isNumber = false;
    baud = text.trimmed().toUInt(&isNumber);
    if (!isNumber || baud == 0) {
        debugLine("UART speed refused: " + text);
        return refuse(TaskResult::Failure, kBadUartSpeed.arg(text));
    }
    return true;
}

bool TaskPreparation::argumentsFit(const QString& params)
{
    if (planLoaderArgs(splitLoaderArguments(params), 0).fits)
        return true;
    return refuse(TaskResult::Failure, kArgumentsTooLong);
}

bool TaskPreparation::openFirmwareImage(QFile* firmware, const QString& failureLine, const QString& failureMessage)
{
    // A task stopped between its turns leaves its reader open; the file is opened afresh.
    firmwareImage.close();
    // Opening a FIFO or a device would wait for a writer that may never come.
    if (isSpecialFile(firmware->fileName())) {
        debugLine(failureLine + QStringLiteral(": not a regular file"));
        return refuse(TaskResult::Failure, kNotRegularFile.arg(shownName(firmware->fileName())));
    }
    QString cause;
    switch (firmwareImage.open(firmware, cause)) {
    case ProgramImage::Opened::Ok: return true;
    case ProgramImage::Opened::Unreadable: debugLine(failureLine); return refuse(TaskResult::Failure, failureMessage);
    case ProgramImage::Opened::Refused: return refuse(TaskResult::Failure, cause);
    }
    return false;
}

// The file is opened and checked as a task's preparation opens it; its CRC runs over the
// segments in the order the tasks send them.
bool TaskPreparation::loadFirmwareFile(QFile& file, quint16& crc)
{
    if (!openFirmwareImage(&file, QStringLiteral("Error to open firmware file"), kOpenFailed))
        return false;

    quint16 reg = 0;
    debugLine("CRC " + crcText(reg));
    for (const ImageSegment& segment : firmwareImage.segments()) {
        debugLine(QStringLiteral("Size = %1").arg(segment.data.size()));
        reg = crc16::feed(reg, segment.data);
        debugLine("CRC " + crcText(reg));
    }
    crc = crc16::finish(reg);
    firmwareImage.close();
    return true;
}

// The whole image is read before anything is erased: its ranges are checked against the memory
// the loader works on, and segments that share a write unit are joined. True when the task
// works on the information block.
bool TaskPreparation::readImageAndPlan(TaskRequest& request)
{
    request.image = firmwareImage.segments();
    const bool infoBlock = request.loader->selectsInfoBlock(splitLoaderArguments(request.loaderArguments));
    request.plan = planProgram(*request.loader, infoBlock, request.image);
    return infoBlock;
}

bool TaskPreparation::planProgramImage(TaskRequest& request)
{
    const bool infoBlock = readImageAndPlan(request);
    QString cause;
    if (!request.plan.ok)
        cause = placementRefusal(request.plan, infoBlock);
    else if (request.plan.steps.isEmpty())
        cause = imagetexts::kNothingToLoad;
    if (cause.isEmpty())
        return true;
    debugLine("Image refused: " + cause);
    return refuse(TaskResult::Failure, cause);
}

// Every failed preparation leaves nothing open: no reader, no loader image, no probe; a probe
// that stopped answering is named as the cause.
void TaskPreparation::endPreparation()
{
    context.reportLostProbe(refusal);
    firmwareImage.close();
    context.closeLoaderImage();
    if (context.probeOpen)
        probeSession.close();
    context.control.idle();
    context.control.endRun();
}

bool TaskPreparation::programImageFits(QFile* firmware, const FlashLoaderInfo* loader, const QString& params)
{
    // A file that cannot be opened is the preparation's to refuse, after the script.
    QString cause;
    if (isSpecialFile(firmware->fileName()) || firmwareImage.open(firmware, cause) != ProgramImage::Opened::Ok)
        return true;
    TaskRequest request;
    request.loader = loader;
    request.loaderArguments = params;
    const bool infoBlock = readImageAndPlan(request);
    firmwareImage.close();
    if (request.plan.ok)
        return true;
    cause = placementRefusal(request.plan, infoBlock);
    debugLine("Image refused: " + cause);
    return refuse(TaskResult::Failure, cause);
}

bool TaskPreparation::prepareProgram(QFile* firmware, const FlashLoaderInfo* loader, const QString& params,
                                     bool useUart, const QString& uartSpeed)
{
    context.control.idle();
    refusal = {};
    TaskRequest request;
    request.loader = loader;
    request.loaderArguments = params;
    request.skipMatchingBlocks = skipMatchingBlocks;
    if (useUart && !acceptUartSpeed(uartSpeed, request.uartBaud))
        return false;
    if (!argumentsFit(params))
        return false;
    if (!openFirmwareImage(firmware, QStringLiteral("No file to program"), kNoFileToProgram))
        return false;
    request.imageSize = firmwareImage.size();
    if (!useUart && !planProgramImage(request)) {
        endPreparation();
        return false;
    }
    if (!openProbeForPreparation()) {
        endPreparation();
        return false;
    }

    if (useUart) {
        request.kind = TaskUartProgram;
    } else {
        CoreControl::ResetRequest reset{};
        if (!connectAndReset(ResetLog::WritesAndReadBack, reset) || !haltAfterProgramReset(reset))
            return false;
        // A stopped task may have left the loader image open.
        context.closeLoaderImage();
        request.kind = TaskProgram;
    }
    context.control.handOver(std::move(request));
    return true;
}

bool TaskPreparation::prepareErase(const FlashLoaderInfo* loader, const QString& params, bool useUart)
{
    refusal = {};
    if (useUart)
        return refuse(TaskResult::Failure, kUartFlashUnavailable);
    if (!argumentsFit(params))
        return false;
    TaskRequest request;
    request.kind = TaskErase;
    request.loader = loader;
    request.loaderArguments = params;
    return prepareEraseTask(std::move(request));
}

// The block numbers of the range are those of main flash: with the information block selected
// they would name other bytes.
bool TaskPreparation::prepareEraseRange(const FlashLoaderInfo* loader, const QString& params, quint32 address,
                                        quint32 size)
{
    refusal = {};
    if (size == 0)
        return refuse(TaskResult::Failure, kSizeNotPositive);
    if (!argumentsFit(params))
        return false;
    if (loader->selectsInfoBlock(splitLoaderArguments(params)))
        return refuse(TaskResult::Failure, kEraseRangeInfoBlock);
    TaskRequest request;
    request.kind = TaskErase;
    request.loader = loader;
    request.loaderArguments = params;
    request.eraseBlocks = blocksCovering(*loader, address, size);
    if (!request.eraseBlocks) {
        const ByteRange asked{address, quint64(address) + size};
        const ByteRange flash{loader->flash_base, quint64(loader->flash_base) + loader->totalSize};
        return refuse(TaskResult::Failure, kEraseRangeOutside.arg(rangeText(asked), rangeText(flash)));
    }
    return prepareEraseTask(std::move(request));
}

bool TaskPreparation::prepareEraseTask(TaskRequest request)
{
    // The loader image stays open for the erase task.
    if (!context.openLoaderImage(request)) {
        context.closeLoaderImage();
        return refuse(TaskResult::Failure, kLoaderOpenFailed);
    }
    CoreControl::ResetRequest reset{};
    if (!connectAndReset(ResetLog::Silent, reset) || !haltOrEndPreparation())
        return false;
    debugLine(QStringLiteral("Reset & halt"));
    context.control.handOver(std::move(request));
    return true;
}

void TaskPreparation::setFileForm(const FirmwareForm& form)
{
    firmwareImage.setForm(form);
    chosenOutputFormat = form.format;
}

bool TaskPreparation::prepareRead(QSaveFile* output, quint32 startAddress, quint32 size, const FlashLoaderInfo* loader,
                                  bool useUart, const QString& uartSpeed, const QString& params)
{
    context.control.idle();
    refusal = {};
    if (size == 0)
        return refuse(TaskResult::Failure, kSizeNotPositive);
    TaskRequest request;
    request.loader = loader;
    request.loaderArguments = params;
    request.address = startAddress;
    request.size = size;
    request.output = output;
    request.outputFormat = outputFormat(output->fileName(), chosenOutputFormat);
    if (useUart && !acceptUartSpeed(uartSpeed, request.uartBaud))
        return false;
    // The file is replaced by renaming a finished copy over it, which a device, a FIFO or a
    // folder must never be.
    if (isSpecialFile(output->fileName()))
        return refuse(TaskResult::Failure, kOutputNotRegularFile.arg(shownName(output->fileName())));
    if (!argumentsFit(params))
        return false;
    // The loader image alone says how the read goes: a read it cannot serve touches no probe.
    request.loaderRead = detectLoaderRead(request);
    const QString outside = request.loaderRead && !useUart
                                ? readRefusal(*loader, splitLoaderArguments(params), startAddress, size)
                                : QString();
    if (!outside.isEmpty())
        return refuse(TaskResult::Failure, outside);
    if (!openProbeForPreparation())
        return false;

    if (!useUart) {
        // The read task does not reset the target.
        if (!connectForPreparation() || !haltOrEndPreparation())
            return false;
    }
    request.kind = useUart ? TaskUartRead : TaskRead;
    context.control.handOver(std::move(request));
    return true;
}

bool TaskPreparation::prepareVerify(QFile* firmware, const FlashLoaderInfo* loader, bool useUart,
                                    const QString& uartSpeed, const QString& params)
{
    refusal = {};
    TaskRequest request;
    request.kind = TaskVerify;
    request.loader = loader;
    request.loaderArguments = params;
    if (useUart && !acceptUartSpeed(uartSpeed, request.uartBaud))
        return false;
    if (!argumentsFit(params))
        return false;
    request.loaderRead = detectLoaderRead(request);

    if (!openFirmwareImage(firmware, QStringLiteral("Error to open verify file"), kVerifyOpenFailed))
        return false;
    request.imageSize = firmwareImage.size();
    // A file that a program would refuse (data outside the chip's memory) is refused alike; the
    // reader is opened afresh for the task's own pass.
    if (!planProgramImage(request) ||
        !openFirmwareImage(firmware, QStringLiteral("Error to open verify file"), kVerifyOpenFailed)) {
        endPreparation();
        return false;
    }
    CoreControl::ResetRequest reset{};
    if (!connectAndReset(ResetLog::Writes, reset))
        return false;
    debugLine(QStringLiteral("Reset & halt (verify)"));
    if (!haltOrEndPreparation())
        return false;
    context.control.handOver(std::move(request));
    return true;
}
