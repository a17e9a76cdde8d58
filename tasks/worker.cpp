// The task loop: one run per start of the worker thread.

#include <QDebug>

#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"

void cmsisdap::Worker()
{
    RunState run;
    qDebug() << "*** Debugger thread start ***";
    const quint32 dropsBefore = hidLinkDrops();
    while (runFlag) {
        if (!runTaskTurn(run))
            runFlag = false;
    }
    // A probe that stopped answering during the task and was not opened again since is taken
    // as unplugged: the window must not go on showing its version.
    if (hidLinkDrops() != dropsBefore && !hidProbeLinked())
        forgetProbe();
    currentTaskKind = TaskNone;
    emit TaskFinished();
    qDebug() << "*** Debugger thread end ***";
}

bool cmsisdap::runTaskTurn(RunState& run)
{
    switch (currentTaskKind.load()) {
    case TaskProgram: return taskProgramTurn(run);
    case TaskErase: return taskEraseTurn(run);
    case TaskRead: return taskReadTurn(run);
    case TaskVerify: return taskVerifyTurn(run);
    case TaskSwo: return taskSwoTurn(run);
    case TaskFirmwareUpdate: return taskFirmwareUpdateTurn(run);
    case TaskUartRead: return taskUartReadTurn(run);
    case TaskUartProgram: return taskUartProgramTurn(run);
    default: return false;
    }
}
