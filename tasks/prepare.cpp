// Task preparations (main thread): open the probe, connect, reset and halt the core, open the
// files, and fill the task request the worker thread then runs.

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>

#include "core/debug_line.h"
#include "image/program_image.h"
#include "loader/loader_args.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "tasks/cmsisdap.h"
#include "tasks/task_texts.h"

using namespace armdbg;

namespace {
const QString kResetFailed = QStringLiteral("Не удалось произвести сброс ядра");
const QString kHaltFailed = QStringLiteral("Не удалось остановить ядро");
const QString kBadUartSpeed =
    QStringLiteral("Не удалось начать: скорость UART «%1» должна быть положительным целым числом");
const QString kNothingToLoad = QStringLiteral("Не удалось загрузить файл: в нём нет данных для загрузки");
const QString kArgumentsTooLong =
    QStringLiteral("Не удалось передать аргументы загрузчику: не больше 5 аргументов и 64 байт вместе с нулями");

// The second attempt connects with the JTAG port value after the SWD switch.
constexpr quint8 kWorkaroundPort = dap::kPortJtag;

constexpr qint64 kResetTimeoutMs = 4000;

// An address as the messages show it; an end beyond the 32-bit space keeps its extra digit.
QString addressText(quint64 address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

QString rangeText(const ByteRange& range)
{
    return addressText(range.start) + QStringLiteral("–") + addressText(range.end - 1);
}

// Why a program image cannot be placed: the data and the memory they do not fit.
QString placementRefusal(const ProgramPlan& plan, bool infoBlock)
{
    QString memory = QStringLiteral("адресное пространство");
    if (!plan.memory.isEmpty()) {
        QStringList areas;
        for (const ByteRange& area : plan.memory)
            areas << rangeText(area);
        memory = (infoBlock ? QStringLiteral("информационную память ") : QStringLiteral("Flash-память "))
                 + areas.join(QStringLiteral(", "));
    }
    return "Не удалось начать: данные " + rangeText(plan.refused) + " не помещаются в " + memory;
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
bool cmsisdap::requestCoreReset(ResetLog log, bool& aircrWritten)
{
    aircrWritten = false;
    for (const ResetWrite& w : kResetWrites) {
        const QString name = QLatin1String(w.name);
        if (log != ResetLog::Silent)
            debugLine("Try write " + name);
        const bool ok = _writeMemory(w.address, w.value);
        if (log != ResetLog::Silent)
            debugLine("Write " + name + (ok ? " true" : " false"));
        if (log == ResetLog::WritesAndReadBack && ok) {
            quint32 value = 0;
            _readMemory(w.address, value);
            debugLine(name + " = " + hexWord(value));
        }
        if (w.address == kAircr)
            aircrWritten = ok;
    }
    return !aircrWritten || waitResetReleased();
}

bool cmsisdap::waitResetReleased()
{
    QElapsedTimer clock;
    clock.start();
    quint32 aircr = 0;
    while (true) {
        if (_readMemory(kAircr, aircr) && (aircr & kAircrSysResetReqBit) == 0)
            return true;
        if (clock.elapsed() > kResetTimeoutMs || !link.linked())
            return false;
    }
}

// A core that did not halt after the first reset gets the debug port reconnected and the reset
// repeated; the halt then comes from the reset vector catch.
bool cmsisdap::secondResetAttempt()
{
    debugLine(QStringLiteral(">>> Workaround start <<<"));
    DAP_SWJ_Sequence(dap::kJtagToSwdBits, dap::jtagToSwdSequence());
    DAP_Disconnect();
    DAP_Connect(kWorkaroundPort);
    QVector<quint32> values;
    const quint8 response = DAP_Transfer(1, {dap::kReqDpidrRead}, values);
    debugLine("Read ID = " + QString::number(response));
    bool aircrWritten = false;
    if (!requestCoreReset(ResetLog::WritesAndReadBack, aircrWritten)) {
        emit ShowInfoMessage(kResetFailed);
        return false;
    }
    debugLine(QStringLiteral(">>> Workaround end <<<"));
    return true;
}

// Opens the probe when needed, connects and resets; a failure ends the preparation.
bool cmsisdap::connectAndReset(ResetLog log)
{
    bool aircrWritten = false;
    if ((!probeOpen && !_dapOpen()) || !_connectTarget()) {
        endPreparation();
        return false;
    }
    if (!requestCoreReset(log, aircrWritten)) {
        emit ShowInfoMessage(kResetFailed);
        endPreparation();
        return false;
    }
    return true;
}

// Reads go through the loader when its image has a FlashRead function.
void cmsisdap::detectLoaderRead()
{
    loaderRead = false;
    if (openLoaderImage()
        && loaderSession.symbol("FlashRead", elfFile::SymbolFunction) != elfFile::kNoSymbol) {
        loaderRead = true;
        debugLine(QStringLiteral("*** Use loader read function"));
    }
    closeLoaderImage();
}

// The UART rate the user typed: a whole positive number of baud, refused before anything starts.
bool cmsisdap::acceptUartSpeed(const QString& text)
{
    bool isNumber = false;
    const quint32 baud = text.trimmed().toUInt(&isNumber);
    if (!isNumber || baud == 0) {
        debugLine("UART speed refused: " + text);
        emit ShowInfoMessage(kBadUartSpeed.arg(text));
        return false;
    }
    uartBaud = baud;
    return true;
}

bool cmsisdap::argumentsFit(const QString& params)
{
    if (planLoaderArgs(splitLoaderArguments(params), 0).fits)
        return true;
    emit ShowInfoMessage(kArgumentsTooLong);
    return false;
}

bool cmsisdap::openFirmwareImage(QFile* firmware, const QString& failureLine, const QString& failureMessage)
{
    // A task stopped between its turns leaves its reader open; the file is opened afresh.
    closeFirmwareImage();
    firmwareFile = firmware;
    // Opening a FIFO or a device would wait for a writer that may never come.
    if (isSpecialFile(firmware->fileName())) {
        debugLine(failureLine + QStringLiteral(": not a regular file"));
        emit ShowInfoMessage(QStringLiteral("Не удалось открыть файл: ") + firmware->fileName()
                             + QStringLiteral(" не является обычным файлом"));
        return false;
    }
    if (isHexFileName(firmware->fileName())) {
        if (!hex.open(firmware)) {
            debugLine(failureLine);
            emit ShowInfoMessage(failureMessage);
            return false;
        }
        fileKind = kFileHex;
        debugLine(QStringLiteral("Program file is HEX"));
        imageSize = hex.dataSize();
        if (imageSize == 0) {
            emit ShowInfoMessage(hex.faultText());
            closeFirmwareImage();
            return false;
        }
        if (!hex.checkOverlap()) {
            emit ShowInfoMessage(QStringLiteral("Ошибка в hex-файле: пересечение данных по адресу 0x")
                                 + QString::number(hex.overlapAddress(), 16).toUpper());
            closeFirmwareImage();
            return false;
        }
        debugLine("Hex data size = " + QString::number(imageSize));
        return true;
    }
    if (!elf.open(firmware)) {
        debugLine(failureLine);
        emit ShowInfoMessage(failureMessage);
        return false;
    }
    fileKind = kFileElf;
    debugLine(QStringLiteral("Program file is ELF"));
    imageSize = elf.loadSize();
    debugLine("ELF data size = " + QString::number(imageSize));
    // Like a HEX file, an ELF file must bring data, each byte for one place only.
    const QVector<ByteRange> ranges = elf.loadRanges();
    quint32 overlapAt = 0;
    QString refusal;
    if (std::all_of(ranges.begin(), ranges.end(), [](const ByteRange& r) { return r.end == r.start; }))
        refusal = kNothingToLoad;
    else if (findOverlap(ranges, overlapAt))
        refusal = QStringLiteral("Ошибка в ELF-файле: пересечение данных по адресу 0x")
                  + QString::number(overlapAt, 16).toUpper();
    if (!refusal.isEmpty()) {
        emit ShowInfoMessage(refusal);
        closeFirmwareImage();
        return false;
    }
    return true;
}

// The whole image is read before anything is erased: its ranges are checked against the memory
// the loader works on, and segments that share a write unit are joined.
bool cmsisdap::planProgramImage(const FlashLoaderInfo& loader, const QString& params)
{
    programImage.clear();
    bool more = true;
    while (more) {
        ImageSegment segment;
        more = nextImageSegment(segment.address, segment.data);
        programImage.append(segment);
    }
    const bool infoBlock = loader.selectsInfoBlock(splitLoaderArguments(params));
    programPlan = planProgram(loader, infoBlock, programImage);
    QString refusal;
    if (!programPlan.ok)
        refusal = placementRefusal(programPlan, infoBlock);
    else if (programPlan.steps.isEmpty())
        refusal = kNothingToLoad;
    if (refusal.isEmpty())
        return true;
    debugLine("Image refused: " + refusal);
    emit ShowInfoMessage(refusal);
    dropProgramImage();
    return false;
}

void cmsisdap::closeFirmwareImage()
{
    if (fileKind == kFileHex)
        hex.close();
    else if (fileKind == kFileElf)
        elf.close();
    fileKind = kFileNone;
    if (firmwareFile)
        firmwareFile->close();
}

bool cmsisdap::nextImageSegment(quint32& address, QByteArray& data)
{
    if (fileKind == kFileHex)
        return hex.nextSegment(address, data);
    if (fileKind == kFileElf)
        return elf.nextSegment(address, data);
    data.clear();
    return false;
}

// Every failed preparation leaves nothing open: no reader, no loader image, no probe; a probe
// that stopped answering is named as the cause.
void cmsisdap::endPreparation()
{
    reportLostProbe();
    closeFirmwareImage();
    closeLoaderImage();
    if (probeOpen)
        _dapClose();
    currentTaskKind = TaskNone;
    runFlag = false;
}

bool cmsisdap::prepareProgram(QFile* firmware, const FlashLoaderInfo* loader, const QString& params, bool useUart,
                              const QString& uartSpeed)
{
    currentTaskKind = TaskNone;
    loaderArguments.clear();
    if (useUart && !acceptUartSpeed(uartSpeed))
        return false;
    if (!argumentsFit(params))
        return false;
    if (!openFirmwareImage(firmware, QStringLiteral("No file to program"),
                           QStringLiteral("Не выбран файл для загрузки!")))
        return false;
    if (!useUart && !planProgramImage(*loader, params)) {
        endPreparation();
        return false;
    }
    if (!probeOpen && !_dapOpen()) {
        endPreparation();
        return false;
    }

    if (useUart) {
        currentTaskKind = TaskUartProgram;
    } else {
        if (!_connectTarget()) {
            endPreparation();
            return false;
        }
        bool aircrWritten = false;
        if (!requestCoreReset(ResetLog::WritesAndReadBack, aircrWritten)) {
            emit ShowInfoMessage(kResetFailed);
            endPreparation();
            return false;
        }
        const bool halted = aircrWritten && _haltCore() && _isHalted();
        if (!aircrWritten)
            _haltCore();
        if (!halted && !secondResetAttempt()) {
            endPreparation();
            return false;
        }
        if (!_isHalted()) {
            debugLine(QStringLiteral("CPU halt fail"));
            emit ShowInfoMessage(kHaltFailed);
            endPreparation();
            return false;
        }
        // Said only once the halt is confirmed: the second attempt may not have halted either.
        if (!halted)
            emit ShowInfoMessage(QStringLiteral("Контроллер остановлен со второй попытки"));
        debugLine(QStringLiteral("Reset & halt"));
        // A stopped task may have left the loader image open.
        closeLoaderImage();
        currentTaskKind = TaskProgram;
    }
    taskLoader = loader;
    loaderArguments = params;
    runFlag = true;
    stopRequest = false;
    return true;
}

bool cmsisdap::prepareErase(const FlashLoaderInfo* loader, const QString& params, bool useUart)
{
    loaderArguments.clear();
    if (useUart) {
        emit ShowInfoMessage(QStringLiteral("Работа с FLASH через UART загрузчик пока не доступна"));
        return false;
    }
    if (!argumentsFit(params))
        return false;
    taskLoader = loader;
    if (!openLoaderImage()) {
        emit ShowInfoMessage(QStringLiteral("Не удалось открыть файл загрузчика"));
        closeLoaderImage();
        return false;
    }
    if (!connectAndReset(ResetLog::Silent))
        return false;
    // The halt request waits the 4000 ms for the halt itself.
    if (!_haltCore()) {
        emit ShowInfoMessage(kHaltFailed);
        endPreparation();
        return false;
    }
    debugLine(QStringLiteral("Reset & halt"));
    currentTaskKind = TaskErase;
    runFlag = true;
    stopRequest = false;
    loaderArguments = params;
    return true;
}

bool cmsisdap::prepareRead(QSaveFile* output, quint32 startAddress, quint32 size, const FlashLoaderInfo* loader,
                           bool useUart, const QString& uartSpeed, const QString& params)
{
    currentTaskKind = TaskNone;
    if (size == 0) {
        emit ShowInfoMessage(QStringLiteral("Размер должен быть больше нуля!"));
        return false;
    }
    if (useUart && !acceptUartSpeed(uartSpeed))
        return false;
    // The file is replaced by renaming a finished copy over it, which a device, a FIFO or a
    // folder must never be.
    if (isSpecialFile(output->fileName())) {
        emit ShowInfoMessage(tasktexts::kSaveFailed + output->fileName() + QStringLiteral(": это не обычный файл"));
        return false;
    }
    if (!argumentsFit(params))
        return false;
    if (!probeOpen && !_dapOpen())
        return false;
    hex.setOutputDevice(output);
    hexOutput = output;
    runFlag = true;
    stopRequest = false;
    taskAddress = startAddress;
    taskSize = size;
    loaderArguments = params;
    taskLoader = loader;

    detectLoaderRead();

    if (useUart) {
        currentTaskKind = TaskUartRead;
        return true;
    }
    if (!_connectTarget()) {
        endPreparation();
        return false;
    }
    if (!_haltCore()) {
        emit ShowInfoMessage(kHaltFailed);
        endPreparation();
        return false;
    }
    currentTaskKind = TaskRead;
    return true;
}

bool cmsisdap::prepareVerify(QFile* firmware, const FlashLoaderInfo* loader, bool useUart, const QString& uartSpeed,
                             const QString& params)
{
    loaderArguments = params;
    uartBaud = 0;
    if (useUart && !acceptUartSpeed(uartSpeed))
        return false;
    taskLoader = loader;
    if (!argumentsFit(params))
        return false;

    detectLoaderRead();

    if (!openFirmwareImage(firmware, QStringLiteral("Error to open verify file"),
                           QStringLiteral("Не удалось открыть файл для проверки!")))
        return false;
    if (!connectAndReset(ResetLog::Writes))
        return false;
    debugLine(QStringLiteral("Reset & halt (verify)"));
    if (!_haltCore()) {
        emit ShowInfoMessage(kHaltFailed);
        endPreparation();
        return false;
    }
    currentTaskKind = TaskVerify;
    runFlag = true;
    stopRequest = false;
    return true;
}
