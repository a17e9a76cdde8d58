// Task preparations (main thread): open the probe, connect, reset and halt the core, open the
// files, and hand the worker the task request it then runs.

#include <QElapsedTimer>
#include <utility>

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/loader_args.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/probe_texts.h"
#include "probe/target_access.h"
#include "target/target_connection.h"
#include "target/target_texts.h"
#include "tasks/cmsisdap.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

using namespace armdbg;
using tasktexts::rangeText;

namespace {
const QString kResetFailed = QStringLiteral("Не удалось произвести сброс ядра");
const QString kHaltFailed = QStringLiteral("Не удалось остановить ядро");
const QString kBadUartSpeed =
    QStringLiteral("Не удалось начать: скорость UART «%1» должна быть положительным целым числом");
const QString kOpenFailed = QStringLiteral("Не удалось открыть файл!");
const QString kSizeNotPositive = QStringLiteral("Размер должен быть больше нуля!");
const QString kArgumentsTooLong =
    QStringLiteral("Не удалось передать аргументы загрузчику: не больше 5 аргументов и 64 байт вместе с нулями");
// The memory of a chip whose description names its RAM.
const QString kChipMemory = QStringLiteral("память микроконтроллера: Flash-память %1, ОЗУ %2");

// The second attempt connects the port its JTAG-to-SWD switch selected.
constexpr quint8 kWorkaroundPort = dap::kPortSwd;

constexpr qint64 kResetTimeoutMs = 4000;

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
    QString memory = QStringLiteral("адресное пространство");
    if (!plan.ram.isEmpty())
        memory = kChipMemory.arg(rangesText(plan.memory), rangesText(plan.ram));
    else if (!plan.memory.isEmpty())
        memory = (infoBlock ? QStringLiteral("информационную память ") : QStringLiteral("Flash-память ")) +
                 rangesText(plan.memory);
    return "Не удалось начать: данные " + rangeText(plan.refused) + " не помещаются в " + memory;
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
    return tasktexts::kReadLeavesFlash.arg(rangeText({flashEnd, end}), rangeText({loader.flash_base, flashEnd}));
}

struct ResetWrite
{
    const char* name;
    quint32 address;
    quint32 value;
};
const ResetWrite kResetWrites[] = {
    {"DHCSR", kDhcsr, kDhcsrRun},
    {"DEMCR", kDemcr, kDemcrResetCatch},
    {"AIRCR", kAircr, kAircrSysResetReq},
};
}  // namespace

// The three writes of the reset request (debug enable, reset vector catch, SYSRESETREQ) and the
// wait for the reset to be taken. False only when SYSRESETREQ stays set for 4000 ms.
bool TaskFlows::requestCoreReset(ResetLog log, bool& aircrWritten)
{
    aircrWritten = false;
    for (const ResetWrite& w : kResetWrites) {
        const QString name = QLatin1String(w.name);
        if (log != ResetLog::Silent)
            debugLine("Try write " + name);
        const bool ok = access.writeMemory(w.address, w.value);
        if (log != ResetLog::Silent)
            debugLine("Write " + name + (ok ? " true" : " false"));
        if (log == ResetLog::WritesAndReadBack && ok) {
            quint32 value = 0;
            access.readMemory(w.address, value);
            debugLine(name + " = " + hexWord(value));
        }
        if (w.address == kAircr)
            aircrWritten = ok;
    }
    return !aircrWritten || waitResetReleased();
}

bool TaskFlows::waitResetReleased()
{
    QElapsedTimer clock;
    clock.start();
    quint32 aircr = 0;
    while (true) {
        if (access.readMemory(kAircr, aircr) && (aircr & kAircrSysResetReqBit) == 0)
            return true;
        if (clock.elapsed() > kResetTimeoutMs || !link.linked())
            return false;
    }
}

// A core that did not halt after the first reset gets the debug port reconnected and the reset
// repeated; the halt then comes from the reset vector catch.
bool TaskFlows::secondResetAttempt()
{
    debugLine(QStringLiteral(">>> Workaround start <<<"));
    link.DAP_SWJ_Sequence(dap::kJtagToSwdBits, dap::jtagToSwdSequence());
    connection.disconnect();
    connection.connectPort(kWorkaroundPort);
    QVector<quint32> values;
    const quint8 response = link.DAP_Transfer(1, {dap::kReqDpidrRead}, values);
    debugLine("Read ID = " + QString::number(response));
    bool aircrWritten = false;
    if (!requestCoreReset(ResetLog::WritesAndReadBack, aircrWritten))
        return refuse(TaskResult::Failure, kResetFailed);
    debugLine(QStringLiteral(">>> Workaround end <<<"));
    return true;
}

// The one way every preparation reaches its target: the probe opened when needed, the target
// connected and, unless `log` is NoReset, the core reset. A failure ends the preparation.
bool TaskFlows::connectAndReset(ResetLog log, bool& aircrWritten)
{
    aircrWritten = false;
    // The connection has said why it failed, when it knows.
    if (!openProbeForPreparation() || !connection.connect()) {
        if (probeOpen)
            refuse(TaskResult::Connection, targettexts::kConnectFailed, false);
        endPreparation();
        return false;
    }
    if (log != ResetLog::NoReset && !requestCoreReset(log, aircrWritten)) {
        refuse(TaskResult::Failure, kResetFailed);
        endPreparation();
        return false;
    }
    return true;
}

// The probe has already said why it could not be opened (missing or busy).
bool TaskFlows::openProbeForPreparation()
{
    if (probeOpen || hooks.openProbe())
        return true;
    return refuse(TaskResult::Connection, link.busy() ? probetexts::kProbeBusy : probetexts::kProbeNotFound, false);
}

bool TaskFlows::refuse(TaskResult result, const QString& cause, bool show)
{
    if (show)
        report.info(cause);
    refusal = {result, cause, false};
    return false;
}

// The halt request waits the 4000 ms for the halt itself.
bool TaskFlows::haltOrEndPreparation()
{
    if (access.haltCore())
        return true;
    refuse(TaskResult::Failure, kHaltFailed);
    endPreparation();
    return false;
}

// The program task wants the halt confirmed, and tries a second reset when the first did not
// halt the core.
bool TaskFlows::haltAfterProgramReset(bool aircrWritten)
{
    const bool halted = aircrWritten && access.haltCore() && access.isHalted();
    if (!aircrWritten)
        access.haltCore();
    if (!halted && !secondResetAttempt()) {
        endPreparation();
        return false;
    }
    if (!access.isHalted()) {
        debugLine(QStringLiteral("CPU halt fail"));
        refuse(TaskResult::Failure, kHaltFailed);
        endPreparation();
        return false;
    }
    // Said only once the halt is confirmed: the second attempt may not have halted either.
    if (!halted)
        report.info(QStringLiteral("Контроллер остановлен со второй попытки"));
    debugLine(QStringLiteral("Reset & halt"));
    return true;
}

// Reads go through the loader when its image has a FlashRead function.
bool TaskFlows::detectLoaderRead(const TaskRequest& request)
{
    useLoaderOf(request);
    const bool throughLoader =
        openLoaderImage() && loaderSession.symbol("FlashRead", elfFile::SymbolFunction) != elfFile::kNoSymbol;
    if (throughLoader)
        debugLine(QStringLiteral("*** Use loader read function"));
    closeLoaderImage();
    return throughLoader;
}

// The UART rate the user typed: a whole positive number of baud, refused before anything starts.
bool TaskFlows::acceptUartSpeed(const QString& text, quint32& baud)
{
    bool isNumber = false;
    baud = text.trimmed().toUInt(&isNumber);
    if (!isNumber || baud == 0) {
        debugLine("UART speed refused: " + text);
        return refuse(TaskResult::Failure, kBadUartSpeed.arg(text));
    }
    return true;
}

bool TaskFlows::argumentsFit(const QString& params)
{
    if (planLoaderArgs(splitLoaderArguments(params), 0).fits)
        return true;
    return refuse(TaskResult::Failure, kArgumentsTooLong);
}

bool TaskFlows::openFirmwareImage(QFile* firmware, const QString& failureLine, const QString& failureMessage)
{
    // A task stopped between its turns leaves its reader open; the file is opened afresh.
    firmwareImage.close();
    // Opening a FIFO or a device would wait for a writer that may never come.
    if (isSpecialFile(firmware->fileName())) {
        debugLine(failureLine + QStringLiteral(": not a regular file"));
        return refuse(TaskResult::Failure, QStringLiteral("Не удалось открыть файл: ") +
                                               shownName(firmware->fileName()) +
                                               QStringLiteral(" не является обычным файлом"));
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
bool TaskFlows::loadFirmwareFile(QFile& file, quint16& crc)
{
    if (!openFirmwareImage(&file, QStringLiteral("Error to open firmware file"), kOpenFailed))
        return false;

    quint16 reg = 0;
    debugLine("CRC " + crcText(reg));
    bool more = true;
    while (more) {
        quint32 address = 0;
        QByteArray data;
        more = firmwareImage.nextSegment(address, data);
        debugLine(QStringLiteral("Size = %1").arg(data.size()));
        reg = crc16::feed(reg, data);
        debugLine("CRC " + crcText(reg));
    }
    crc = crc16::finish(reg);
    firmwareImage.close();
    return true;
}

// The whole image is read before anything is erased: its ranges are checked against the memory
// the loader works on, and segments that share a write unit are joined. True when the task
// works on the information block.
bool TaskFlows::readImageAndPlan(TaskRequest& request)
{
    bool more = true;
    while (more) {
        ImageSegment segment;
        more = firmwareImage.nextSegment(segment.address, segment.data);
        request.image.append(segment);
    }
    const bool infoBlock = request.loader->selectsInfoBlock(splitLoaderArguments(request.loaderArguments));
    request.plan = planProgram(*request.loader, infoBlock, request.image);
    return infoBlock;
}

bool TaskFlows::planProgramImage(TaskRequest& request)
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
void TaskFlows::endPreparation()
{
    reportLostProbe(refusal);
    firmwareImage.close();
    closeLoaderImage();
    if (probeOpen)
        hooks.closeProbe();
    currentTaskKind = cmsisdap::TaskNone;
    runFlag = false;
}

bool TaskFlows::programImageFits(QFile* firmware, const FlashLoaderInfo* loader, const QString& params)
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

bool TaskFlows::prepareProgram(QFile* firmware, const FlashLoaderInfo* loader, const QString& params, bool useUart,
                               const QString& uartSpeed)
{
    currentTaskKind = cmsisdap::TaskNone;
    refusal = {};
    TaskRequest request;
    request.loader = loader;
    request.loaderArguments = params;
    request.skipMatchingBlocks = skipMatchingBlocks;
    if (useUart && !acceptUartSpeed(uartSpeed, request.uartBaud))
        return false;
    if (!argumentsFit(params))
        return false;
    if (!openFirmwareImage(firmware, QStringLiteral("No file to program"),
                           QStringLiteral("Не выбран файл для загрузки!")))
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
        request.kind = cmsisdap::TaskUartProgram;
    } else {
        bool aircrWritten = false;
        if (!connectAndReset(ResetLog::WritesAndReadBack, aircrWritten) || !haltAfterProgramReset(aircrWritten))
            return false;
        // A stopped task may have left the loader image open.
        closeLoaderImage();
        request.kind = cmsisdap::TaskProgram;
    }
    handOver(std::move(request));
    return true;
}

bool TaskFlows::prepareErase(const FlashLoaderInfo* loader, const QString& params, bool useUart)
{
    refusal = {};
    if (useUart)
        return refuse(TaskResult::Failure, QStringLiteral("Работа с FLASH через UART загрузчик пока не доступна"));
    if (!argumentsFit(params))
        return false;
    TaskRequest request;
    request.kind = cmsisdap::TaskErase;
    request.loader = loader;
    request.loaderArguments = params;
    return prepareEraseTask(std::move(request));
}

// The block numbers of the range are those of main flash: with the information block selected
// they would name other bytes.
bool TaskFlows::prepareEraseRange(const FlashLoaderInfo* loader, const QString& params, quint32 address, quint32 size)
{
    refusal = {};
    if (size == 0)
        return refuse(TaskResult::Failure, kSizeNotPositive);
    if (!argumentsFit(params))
        return false;
    if (loader->selectsInfoBlock(splitLoaderArguments(params)))
        return refuse(TaskResult::Failure, tasktexts::kEraseRangeInfoBlock);
    TaskRequest request;
    request.kind = cmsisdap::TaskErase;
    request.loader = loader;
    request.loaderArguments = params;
    request.eraseBlocks = blocksCovering(*loader, address, size);
    if (!request.eraseBlocks) {
        const ByteRange asked{address, quint64(address) + size};
        const ByteRange flash{loader->flash_base, quint64(loader->flash_base) + loader->totalSize};
        return refuse(TaskResult::Failure, tasktexts::kEraseRangeOutside.arg(rangeText(asked), rangeText(flash)));
    }
    return prepareEraseTask(std::move(request));
}

bool TaskFlows::prepareEraseTask(TaskRequest request)
{
    // The loader image stays open for the erase task.
    useLoaderOf(request);
    if (!openLoaderImage()) {
        closeLoaderImage();
        return refuse(TaskResult::Failure, QStringLiteral("Не удалось открыть файл загрузчика"));
    }
    bool aircrWritten = false;
    if (!connectAndReset(ResetLog::Silent, aircrWritten) || !haltOrEndPreparation())
        return false;
    debugLine(QStringLiteral("Reset & halt"));
    handOver(std::move(request));
    return true;
}

void TaskFlows::setFileForm(const FirmwareForm& form)
{
    firmwareImage.setForm(form);
    chosenOutputFormat = form.format;
}

bool TaskFlows::prepareRead(QSaveFile* output, quint32 startAddress, quint32 size, const FlashLoaderInfo* loader,
                            bool useUart, const QString& uartSpeed, const QString& params)
{
    currentTaskKind = cmsisdap::TaskNone;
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
        return refuse(TaskResult::Failure,
                      tasktexts::kSaveFailed + shownName(output->fileName()) + QStringLiteral(": это не обычный файл"));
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
        bool aircrWritten = false;  // the read task does not reset the target
        if (!connectAndReset(ResetLog::NoReset, aircrWritten) || !haltOrEndPreparation())
            return false;
    }
    request.kind = useUart ? cmsisdap::TaskUartRead : cmsisdap::TaskRead;
    handOver(std::move(request));
    return true;
}

bool TaskFlows::prepareVerify(QFile* firmware, const FlashLoaderInfo* loader, bool useUart, const QString& uartSpeed,
                              const QString& params)
{
    refusal = {};
    TaskRequest request;
    request.kind = cmsisdap::TaskVerify;
    request.loader = loader;
    request.loaderArguments = params;
    if (useUart && !acceptUartSpeed(uartSpeed, request.uartBaud))
        return false;
    if (!argumentsFit(params))
        return false;
    request.loaderRead = detectLoaderRead(request);

    const QString openFailed = QStringLiteral("Не удалось открыть файл для проверки!");
    if (!openFirmwareImage(firmware, QStringLiteral("Error to open verify file"), openFailed))
        return false;
    request.imageSize = firmwareImage.size();
    // A file that a program would refuse (data outside the chip's memory) is refused alike; the
    // reader is opened afresh for the task's own pass.
    if (!planProgramImage(request) ||
        !openFirmwareImage(firmware, QStringLiteral("Error to open verify file"), openFailed)) {
        endPreparation();
        return false;
    }
    bool aircrWritten = false;
    if (!connectAndReset(ResetLog::Writes, aircrWritten))
        return false;
    debugLine(QStringLiteral("Reset & halt (verify)"));
    if (!haltOrEndPreparation())
        return false;
    handOver(std::move(request));
    return true;
}
