// The four task entry points of Core: parse the arguments, run the event script, refuse while
// busy, prepare, and start the worker thread (or report the end at once).

#include "core/Core.h"
#include "core/debug_line.h"
#include "core/value_format.h"

namespace {
const QString kNoLoader = QStringLiteral("Не удалось начать: не выбран загрузчик Flash-памяти");
}  // namespace

bool Core::loaderSelectedForTask()
{
    if (selectedLoader())
        return true;
    debugLine(QStringLiteral("Task refused: no loader selected"));
    ShowMessage(kNoLoader);
    endTask({TaskResult::Failure, kNoLoader, false});
    return false;
}

void Core::runEventScript(const QString& event)
{
    // Set before runScript, so the loader's script can tell which task is starting.
    scriptEngine.globalObject().setProperty(QStringLiteral("event"), event);
    runScript(selectedLoader()->js);
}

void Core::programFirmware(bool useUart, QString uartSpeed, QString params)
{
    if (!loaderSelectedForTask())
        return;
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
    // A change made while a task runs is dropped, not queued for later.
    if (!isBusy())
        dap.setSkipMatchingBlocks(on);
}

void Core::eraseFlash(bool useUart, QString, QString params)
{
    if (!loaderSelectedForTask())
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

void Core::verifyData(bool useUart, QString uartSpeed, QString params)
{
    if (!loaderSelectedForTask())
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
    if (!loaderSelectedForTask())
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
