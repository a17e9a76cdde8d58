#include "core/Core.h"

#include <QDir>

#include "base/file_url.h"

namespace {
constexpr unsigned long kShutdownWaitMs = 3000;
}  // namespace

Core::Core(const QString& probeSerial, QObject* parent) : QObject(parent), dap(probeSerial)
{
    dap.moveToThread(&workerThread);
    connect(&workerThread, SIGNAL(started()), &dap, SLOT(Worker()));
    connect(&dap, SIGNAL(ShowProgress(char, QString)), this, SLOT(SetDataProgressBar(char, QString)));
    connect(&dap, SIGNAL(ShowSwoData(QString)), this, SLOT(ShowSwoTextData(QString)));
    connect(&dap, &cmsisdap::ShowRttData, this, &Core::ShowRttData);
    connect(&dap, SIGNAL(ShowPlotData(QString)), this, SLOT(ShowPlotTextData(QString)));
    connect(&dap, &cmsisdap::TaskFinished, this, &Core::TaskFinished);
    connect(&dap, SIGNAL(ShowInfoMessage(QString)), this, SLOT(ShowMessage(QString)));
    connect(&dap, SIGNAL(ProbeVersionChanged()), this, SLOT(ShowProbeVersion()));
    publishScriptGlobals();
}

Core::~Core()
{
    // A task that outlived shutdown's wait may still be running with the probe already closed:
    // the thread must end before its objects go.
    if (dap.probeOpen || workerThread.isRunning()) {
        dap.tasks().cancel();
        workerThread.quit();
        workerThread.wait();
    }
    // The last run has ended (waited for above, or long before): its last signal precedes what
    // is destroyed here.
    dap.tasks().awaitRunEnd();
    if (dap.probeOpen)
        dap._dapClose();
    loaderList.clear();
}

void Core::requestTaskStop()
{
    if (isBusy())
        dap.tasks().requestStop();
}

bool Core::isTaskRunning() { return isBusy() || workerThread.isRunning(); }

void Core::shutdown()
{
    if (isBusy()) {
        dap.tasks().cancel();
        workerThread.quit();
        workerThread.wait(kShutdownWaitMs);
    }
    if (dap.probeOpen)
        dap._dapClose();
}

void Core::SetDataProgressBar(char percent, QString textData)
{
    emit qmlSetProgressBar(static_cast<signed char>(percent), textData);
}

void Core::ShowMessage(QString message) { emit qmlShowMessage(message); }

void Core::ShowSwoTextData(QString data) { emit qmlAddSwoData(data); }

void Core::ShowPlotTextData(QString data) { emit qmlAddPlotVal(data); }

void Core::TaskFinished()
{
    // A capture that ended by itself (its probe lost) leaves the thread it kept running.
    workerThread.quit();
    // The update task has restarted the probe on the worker thread before it ended.
    if (firmwareUpdatePending) {
        firmwareUpdatePending = false;
        emit qmlVersionUpdated(getProgrammerVersion());
    }
    endTask(dap.tasks().takeOutcome());
}

void Core::endTask(const TaskOutcome& outcome)
{
    emit taskEnded(outcome);
    emit qmlTaskEnd();
}

void Core::ShowProbeVersion() { emit qmlVersionUpdated(getProgrammerVersion()); }

bool Core::isDebuggerPresent() { return dap.probePresent; }

bool Core::isSwoRun() { return dap.tasks().kind() == TaskSwo; }

bool Core::isConnected() { return dap.targetConnected; }

bool Core::isBusy() { return dap.tasks().busy(); }

bool Core::isNeedFirmwareUpdate() { return dap.needUpdate; }

void Core::startWorkerThread()
{
    // The previous run may still be leaving the thread after its TaskFinished.
    workerThread.wait();
    workerThread.start(QThread::InheritPriority);
    workerThread.quit();
    emit qmlTaskStart();
}

const FlashLoaderInfo* Core::selectedLoader() const
{
    if (selectedLoaderIndex >= loaderList.size())
        return nullptr;
    return &loaderList.at(selectedLoaderIndex);
}

QString Core::localPathFromUrl(const QString& url)
{
#ifdef _WIN32
    return url.mid(kFileUrlPrefix.size());
#else
    // "file:///home/x" names the absolute path "/home/x": keep the slash that starts it.
    if (url.startsWith(kFileUrlPrefix))
        return QDir::cleanPath(url.mid(kFileUrlPrefix.size() - 1));
    return url.mid(kFileUrlPrefix.size());
#endif
}
