// The four task entry points of Core: parse the arguments, run the event script, refuse while
// busy, prepare, and start the worker thread (or report the end at once).

#include <QFile>

#include "core/Core.h"
#include "core/core_texts.h"
#include "base/debug_line.h"
#include "core/value_format.h"

bool Core::refuseTask(TaskResult result, const QString& message)
{
    ShowMessage(message);
    endTask({result, message, false});
    return false;
}

// A loader is selected, and the task runs on the board the user chose: while that probe is
// unplugged nothing starts, not even on another probe that is attached.
bool Core::taskMayStart()
{
    if (!selectedLoader()) {
        debugLine(QStringLiteral("Task refused: no loader selected"));
        return refuseTask(TaskResult::Failure, coretexts::kNoLoader);
    }
    const QString chosen = dap.chosenProbe();
    if (!chosen.isEmpty() && !attachedProbes().contains(chosen)) {
        debugLine("Task refused: the chosen probe " + chosen + " is not attached");
        return refuseTask(TaskResult::Connection, coretexts::kChosenProbeAbsent.arg(chosen));
    }
    return true;
}

// A file chosen earlier and since deleted or moved is named as missing.
bool Core::firmwareFileThere()
{
    if (firmwareFile.fileName().isEmpty() || QFile::exists(firmwareFile.fileName()))
        return true;
    debugLine("Task refused: firmware file missing: " + firmwareFile.fileName());
    return refuseTask(TaskResult::Failure, coretexts::kFirmwareFileMissing.arg(firmwareFile.fileName()));
}

void Core::runEventScript(const QString& event)
{
    scriptEngine.globalObject().setProperty(QStringLiteral("event"), event);
    runScript(selectedLoader()->js);
}

void Core::programFirmware(bool useUart, QString uartSpeed, QString params)
{
    if (!taskMayStart() || !firmwareFileThere())
        return;
    // An image that cannot go onto this chip is refused before the event script reaches the
    // probe (never while a task runs: its reader is open).
    if (!useUart && !isBusy() && !dap.programImageFits(&firmwareFile, selectedLoader(), params)) {
        endTask(dap.preparationRefusal());
        return;
    }
    if (!useUart)
        runEventScript(QStringLiteral("program"));
    if (isBusy())
        return;
    if (dap.prepareProgram(&firmwareFile, selectedLoader(), params, useUart, uartSpeed))
        startWorkerThread();
    else
        endTask(dap.preparationRefusal());
}

void Core::setSkipMatchingBlocks(bool on)
{
    if (!isBusy())
        dap.setSkipMatchingBlocks(on);
}

void Core::eraseFlash(bool useUart, QString, QString params)
{
    if (!taskMayStart())
        return;
    if (!useUart)
        runEventScript(QStringLiteral("erase"));
    if (isBusy())
        return;
    if (dap.prepareErase(selectedLoader(), params, useUart))
        startWorkerThread();
    else
        endTask(dap.preparationRefusal());
}

void Core::eraseFlashRange(quint32 address, quint32 size, QString params)
{
    if (!taskMayStart())
        return;
    runEventScript(QStringLiteral("erase"));
    if (isBusy())
        return;
    if (dap.prepareEraseRange(selectedLoader(), params, address, size))
        startWorkerThread();
    else
        endTask(dap.preparationRefusal());
}

void Core::verifyData(bool useUart, QString uartSpeed, QString params)
{
    if (!taskMayStart() || !firmwareFileThere())
        return;
    if (isBusy())
        return;
    if (dap.prepareVerify(&firmwareFile, selectedLoader(), useUart, uartSpeed, params))
        startWorkerThread();
    else
        endTask(dap.preparationRefusal());
}

void Core::saveDataToFile(QString fileName, QString startAdr, QString size, bool useUart, QString uartSpeed,
                          QString params)
{
    if (!taskMayStart())
        return;
    const quint32 address = valueformat::parseHexWord(startAdr);
    const quint32 byteCount = size.trimmed().toUInt();
    const QString path = localPathFromUrl(fileName);
    if (!useUart)
        runEventScript(QStringLiteral("save"));
    if (isBusy())
        return;
    outputFile.setFileName(path);
    if (dap.prepareRead(&outputFile, address, byteCount, selectedLoader(), useUart, uartSpeed, params))
        startWorkerThread();
    else
        endTask(dap.preparationRefusal());
}
